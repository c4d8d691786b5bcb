// Reading and writing a configuration-like document of about 10 MB, how the
// cost grows with an object's members and an array's elements, and building
// and reading objects with many members.
//
// json_bench --write-document=FILE writes the 10 MB document and exits, so
// that another JSON library can be timed on the very same text.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "json/parse.h"
#include "json/value.h"
#include "json/write.h"
#include "least_of_repetitions.h"

namespace {

// Services with Chinese text, integers beyond 64 bits, doubles and nesting,
// written the way the service answers: compact.
const std::string& document() {
  static const std::string text = [] {
    json::Array services;
    for (int i = 0; i < 16500; ++i) {
      json::Object container;
      container.set("ImageUrl", "registry.example.com/团队/应用-" + std::to_string(i) + ":v1.2." +
                                    std::to_string(i % 17));
      container.set("ImageDigest", std::string(64, "0123456789abcdef"[i % 16]));
      container.set("Cpu", 0.25 * (i % 9 + 1));
      container.set("MemoryRatio", 1.0 / (i + 3));
      container.set("Command", json::Array{"/bin/启动", "--端口", 8000 + i % 100});
      json::Object env;
      for (int k = 0; k < 6; ++k) {
        env.set("变量_" + std::to_string(k), "值 " + std::to_string(i * k) + " 说明文字");
      }
      container.set("Envs", std::move(env));
      json::Object service;
      service.set("ServiceId", "s-" + std::to_string(1000000 + i));
      service.set("Name", "机密容器服务" + std::to_string(i));
      service.set("Quota", json::Integer{"1844674407370955161" + std::to_string(600 + i)});
      service.set("ReplicaCount", i % 5 + 1);
      service.set("Weight", 1e-3 * i);
      service.set("Enabled", i % 2 == 0);
      service.set("Annotations", nullptr);
      service.set("PrimeContainer", std::move(container));
      service.set("Volumes", json::Array{});
      services.push_back(std::move(service));
    }
    json::Object root;
    root.set("Services", std::move(services));
    return json::write_compact(json::Value(std::move(root)));
  }();
  return text;
}

void BM_ParseText(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));  // destruction included
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);

// The tokenizer the parser is built on, building nothing: the floor of
// BM_ParseText.
struct IgnoreTokens {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(std::int64_t) { return true; }
  bool number_unsigned(std::uint64_t) { return true; }
  bool number_float(long double, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(std::vector<std::uint8_t>&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    return false;
  }
};

void BM_TokenizerAlone(benchmark::State& state) {
  // The parser's configuration of the tokenizer: long double numbers.
  using Syntax = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                      std::uint64_t, long double>;
  const std::string& text = document();
  for (auto _ : state) {
    IgnoreTokens ignore;
    benchmark::DoNotOptimize(Syntax::sax_parse(text.data(), text.data() + text.size(), &ignore));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TokenizerAlone)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);

void BM_ParseStream(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    std::istringstream in(text);
    benchmark::DoNotOptimize(json::parse(in));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStream)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);

void BM_WriteIndented(benchmark::State& state) {
  const json::Value value = json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::write_indented(value);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["output_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WriteIndented)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);

void BM_WriteCompact(benchmark::State& state) {
  const json::Value value = json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(json::write_compact(value));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);

// The members of a wide object and the elements of a long array cycle
// through the kinds a configuration holds.
json::Value scalar(int i) {
  switch (i % 4) {
    case 0:
      return json::Integer{"1844674407370955" + std::to_string(1000 + i)};
    case 1:
      return 0.001 * i;
    case 2:
      return "值 " + std::to_string(i);
    default:
      return i;
  }
}

std::string wide_object(int members) {
  json::Object o;
  for (int i = 0; i < members; ++i) o.set("变量_" + std::to_string(i), scalar(i));
  return json::write_compact(json::Value(std::move(o)));
}

std::string long_array(int elements) {
  json::Array a;
  for (int i = 0; i < elements; ++i) a.push_back(scalar(i));
  return json::write_compact(json::Value(std::move(a)));
}

long minor_page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Ten times the members or elements should cost about ten times as much:
// compare the time per item of the two sizes. Memory the kernel has to map
// afresh costs a page fault per page; page_faults tells how many a pass took.
void BM_Grow(benchmark::State& state, std::string (*make)(int), bool write) {
  const std::string text = make(static_cast<int>(state.range(0)));
  const std::optional<json::Value> value =
      write ? std::optional<json::Value>(json::parse(text)) : std::nullopt;
  const long faults_before = minor_page_faults();
  for (auto _ : state) {
    if (write) {
      benchmark::DoNotOptimize(json::write_indented(*value));
    } else {
      benchmark::DoNotOptimize(json::parse(text));
    }
  }
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["page_faults"] = benchmark::Counter(
      static_cast<double>(minor_page_faults() - faults_before), benchmark::Counter::kAvgIterations);
}

// Objects of 10,000 and 100,000 members; arrays of 100,000 and 1,000,000 elements.
void object_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);
}
void array_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);
}
BENCHMARK_CAPTURE(BM_Grow, ParseWideObject, wide_object, false)->Apply(object_sizes);
BENCHMARK_CAPTURE(BM_Grow, WriteWideObject, wide_object, true)->Apply(object_sizes);
BENCHMARK_CAPTURE(BM_Grow, ParseLongArray, long_array, false)->Apply(array_sizes);
BENCHMARK_CAPTURE(BM_Grow, WriteLongArray, long_array, true)->Apply(array_sizes);

// Setting and then finding every member. No step scans the members, so the
// time per member grows only as the object outgrows the caches.
void BM_ObjectSetAndFind(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("Member" + std::to_string(i));
  for (auto _ : state) {
    json::Object o;
    for (int i = 0; i < count; ++i) o.set(names[i], i);
    for (const std::string& name : names) benchmark::DoNotOptimize(o.find(name));
  }
  state.counters["per_member"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObjectSetAndFind)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Apply(least_of_repetitions);

constexpr std::string_view kWriteDocument = "--write-document=";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], kWriteDocument.data(), kWriteDocument.size()) == 0) {
    std::ofstream out(argv[1] + kWriteDocument.size(), std::ios::binary);
    out << document();
    out.close();
    if (!out) {
      std::cerr << "json_bench: cannot write " << argv[1] + kWriteDocument.size() << "\n";
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
