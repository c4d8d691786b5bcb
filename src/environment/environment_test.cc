/*
 * Holds the README's tables and the manual page to kEnvironment, so that a variable added to or
 * dropped from one of them alone fails a test. Each document is read line by line and reduced to a
 * set of names, then compared with the table's set: order and repeats do not count, a missing or
 * extra name does.
 */
#include "environment/environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dorv {
namespace {

std::set<std::string> table_names() {
  std::set<std::string> names;
  for (const EnvironmentVariable& variable : kEnvironment) names.insert(variable.name);
  return names;
}

std::vector<std::string> lines_of(const std::string& file) {
  std::ifstream in(std::string(DORV_SOURCE_DIR) + "/" + file);
  // Does not stop the test: a file that cannot be opened gives no lines, so the comparison of
  // names fails as well.
  EXPECT_TRUE(in) << file;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Trims blanks and backquotes, so "| `A` | b |" gives "A" and "b"; the closing '|' adds no empty
// cell.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> result;
  std::istringstream in(row.substr(1));  // after the leading '|'
  for (std::string cell; std::getline(in, cell, '|');) {
    const auto first = cell.find_first_not_of(" `");
    const auto last = cell.find_last_not_of(" `");
    result.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return result;
}

// The Variable column of the tables under the README's headings.
std::set<std::string> readme_names(const std::set<std::string>& headings) {
  std::set<std::string> names;
  bool in_section = false;
  int column = -1;
  for (const std::string& line : lines_of("README.md")) {
    if (line.starts_with("## ")) {
      in_section = headings.contains(line.substr(3));
      column = -1;
    }
    if (!in_section || !line.starts_with("|") || line.starts_with("|---")) continue;
    const std::vector<std::string> row = cells(line);
    // Until a row with a "Variable" cell sets the column, rows add no name, and neither does that
    // header row.
    if (column < 0) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == "Variable") column = static_cast<int>(i);
      }
    } else if (static_cast<std::size_t>(column) < row.size()) {
      names.insert(row[static_cast<std::size_t>(column)]);
    }
  }
  return names;
}

// The names tagged in the manual page's ENVIRONMENT section (".TP" or ".TQ",
// then ".B NAME" or ".BR NAME ", " NAME").
std::set<std::string> manual_names() {
  std::set<std::string> names;
  bool in_section = false, tag = false;
  for (const std::string& line : lines_of("dist/dorv.1.in")) {
    if (line.starts_with(".SH ")) in_section = line == ".SH ENVIRONMENT";
    if (!in_section) continue;
    if (tag && (line.starts_with(".B ") || line.starts_with(".BR "))) {
      std::istringstream words(line.substr(line.find(' ') + 1));
      for (std::string word; words >> word;) {
        // The separator ", " splits at its blank into two words that both start with a quote, so
        // only names stay.
        if (!word.starts_with('"')) names.insert(word);
      }
    }
    // Set last, so that it speaks of the line before when the next one is read.
    tag = line == ".TP" || line == ".TQ";
  }
  return names;
}

TEST(Environment, TheReadmeNamesTheVariablesOfTheTable) {
  EXPECT_EQ(readme_names({"Environment", "Credentials"}), table_names());
}

TEST(Environment, TheManualPageNamesTheVariablesOfTheTable) {
  std::set<std::string> expected = table_names();
  // libcurl reads these itself; the page names them beside the tool's own.
  expected.insert({"https_proxy", "no_proxy"});
  EXPECT_EQ(manual_names(), expected);
}

}  // namespace
}  // namespace dorv
