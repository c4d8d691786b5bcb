// The secrets of a run and their hiding in everything it writes: one object,
// shared by the client (which adds each signature as it makes it) and every
// part of the program that prints.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelmorasdkcore {

// Secrets at least this long are hidden wherever they occur. A shorter one
// is hidden only where it stands as a token of its own (between white space,
// quotes, brackets, '=', ',', ':' or ';', or at an end of the text): a
// one-letter key is in every word, and hiding it there would garble the text
// while telling a reader what the key is.
inline constexpr std::size_t kShortestSecretHiddenInsideWords = 8;

inline constexpr std::string_view kRedacted = "<redacted>";

// Whether text[at, at + length) stands as a token of its own, by the rule
// above.
bool stands_alone(std::string_view text, std::size_t at, std::size_t length);

// Every form in which the program, or a writer it echoes, writes a text: as
// given, with its control characters \u-escaped as the lines show outside
// text, percent-encoded as in a URL (hex in either case), and inside a JSON
// string as the compact writer (request bodies) and the indented writer (the
// dumps) write it, and as other writers may: \u in upper case, '/' as "\/".
// Text that is not UTF-8 has no JSON form: no JSON writer takes it.
std::vector<std::string> written_forms(std::string_view text);

// Overwrites every byte of the text's room (its capacity, so also what a
// shorter text or a move left there) and empties it: for a copy of a secret
// the program holds, once it is no longer needed.
void wipe(std::string& text);

class Secrets {
 public:
  Secrets() = default;
  Secrets(const Secrets&) = default;
  Secrets(Secrets&&) = default;
  Secrets& operator=(const Secrets&) = default;
  Secrets& operator=(Secrets&&) = default;
  // Wipes every form.
  ~Secrets();

  // From now on redact() hides the secret (the secret key, an attempt's
  // signature) by the rule above, in each of its written forms. An empty
  // secret hides nothing.
  void add(std::string_view secret);

  // The text with each hit of every form replaced by kRedacted, and the hex
  // value after any "Signature=" too; hits that overlap are hidden as one.
  // All hits are found first and the text is built once, so the time goes
  // with the text's length, whatever the number of hits.
  std::string redact(std::string_view text) const;

  // The length of the longest form: a text cut at most that far past where
  // it is shown holds every hit that reaches into what is shown.
  std::size_t longest_form() const;

 private:
  struct Form {
    std::string text;
    bool hidden_inside_words;  // else only as a token of its own
  };
  std::vector<Form> forms_;
};

}  // namespace zelmorasdkcore
