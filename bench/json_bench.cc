// Reading and writing a configuration-like document of about 10 MB, how the
// cost grows with an object's members and an array's elements, building and
// reading objects with many members, and member names made to collide.
//
// json_bench --write-document=FILE writes the 10 MB document and exits, so
// that another JSON library can be timed on the very same text; each
// --file=PATH adds the parse, the indented dump and the compact write of that
// file.
//
// The writes are timed as a run of the tool makes them: an indented dump is
// printed by the tool's print_dump (each string through the filter that
// hides the run's secrets, every run of whole lines written to the console's
// file, here /dev/null); a compact text, a request's body, is built whole.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "commands/dump.h"
#include "console/console.h"
#include "json/parse.h"
#include "json/value.h"
#include "json/write.h"
#include "least_of_repetitions.h"
#include "zelmorasdkcore/redaction.h"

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
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);

void BM_ParseStream(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    std::istringstream in(text);
    benchmark::DoNotOptimize(json::parse(in));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseStream)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);

// A run's console: its lines to /dev/null in UTF-8, hiding the secret key
// and the signature of the fetch, as they are when the dump is printed.
class NullConsole {
 public:
  NullConsole() : out_(std::fopen("/dev/null", "w")) {
    if (out_ == nullptr) {
      std::cerr << "json_bench: cannot open /dev/null\n";
      std::exit(1);
    }
    auto secrets = std::make_shared<zelmorasdkcore::Secrets>();
    secrets->add("ExampleSecretKey0123456789abcdefghijklmnopqrstuv==");
    secrets->add(std::string(64, 'a'));
    console_.emplace(out_, text::Charset(), std::move(secrets));
  }
  NullConsole(const NullConsole&) = delete;
  NullConsole& operator=(const NullConsole&) = delete;
  ~NullConsole() {
    console_.reset();
    std::fclose(out_);
  }

  // The value's indented dump, printed by the tool's own code.
  void print_dump(const json::Value& value) const {
    dorv::print_dump(*console_, "Old service config:", value);
  }

 private:
  std::FILE* out_;
  std::optional<dorv::Console> console_;
};

// The dump of a value, built and written; output_bytes is the dump's size.
void BM_PrintDump(benchmark::State& state, const json::Value& value) {
  const NullConsole console;
  for (auto _ : state) console.print_dump(value);
  state.counters["output_bytes"] = static_cast<double>(json::write_indented(value).size());
}

void BM_DumpIndented(benchmark::State& state) { BM_PrintDump(state, json::parse(document())); }
BENCHMARK(BM_DumpIndented)->Unit(benchmark::kMillisecond)->Apply(least_of_repetitions);

// The compact text of a value, built whole as a request's body is.
void BM_CompactText(benchmark::State& state, const json::Value& value) {
  for (auto _ : state) benchmark::DoNotOptimize(json::write_compact(value));
}

void BM_WriteCompact(benchmark::State& state) { BM_CompactText(state, json::parse(document())); }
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
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back("Member" + std::to_string(i));
  for (auto _ : state) {
    json::Object o;
    int i = 0;
    for (const std::string& name : names) o.set(name, i++);
    for (const std::string& name : names) benchmark::DoNotOptimize(o.find(name));
  }
  state.counters["per_member"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObjectSetAndFind)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Apply(least_of_repetitions);

// Member names made to collide: 200,000 names of 16 bytes that all have one
// std::hash, as an attacker would make them against an index that takes its
// slots from that hash, and as many random names of the same length: the
// keyed index takes as long for both.
//
// libstdc++'s std::hash of a string of two 8-byte blocks is, before its last
// mixing, ((h0 ^ D(b1)) * m ^ D(b2)) * m, with D and the multiplication by
// the odd m both invertible: for any second block there is one first block
// that gives the chosen hash, and a few in ten thousand of them are printable.
constexpr int kCraftedMembers = 200000;

std::uint64_t inverse(std::uint64_t odd) {
  std::uint64_t x = odd;  // Newton's iteration doubles the correct low bits
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}

bool printable_name_bytes(std::uint64_t block) {
  for (int i = 0; i < 8; ++i, block >>= 8) {
    const auto c = static_cast<unsigned char>(block);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

std::vector<std::string> crafted_names() {
  constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ull;
  constexpr std::uint64_t kSeed = 0xc70f6907ull;
  const std::uint64_t inv = inverse(kMul);
  const auto shift_mix = [](std::uint64_t v) { return v ^ (v >> 47); };
  const std::uint64_t h0 = kSeed ^ (16 * kMul);
  constexpr std::uint64_t kTarget = 0x0123456789abcdefull;  // before the last mixing
  std::vector<std::string> names;
  char name[16];
  for (std::uint64_t counter = 0; names.size() < kCraftedMembers; ++counter) {
    // The second block: the counter in printable digits.
    std::uint64_t second = 0;
    for (int i = 0, n = static_cast<int>(counter); i < 8; ++i, n /= 64) {
      second |= static_cast<std::uint64_t>(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"[n % 64])
                << (8 * i);
    }
    const std::uint64_t mixed_second = shift_mix(second * kMul) * kMul;
    const std::uint64_t after_first = (kTarget * inv) ^ mixed_second;
    const std::uint64_t mixed_first = (after_first * inv) ^ h0;
    const std::uint64_t first = shift_mix(mixed_first * inv) * inv;
    if (!printable_name_bytes(first)) continue;
    std::memcpy(name, &first, 8);
    std::memcpy(name + 8, &second, 8);
    names.emplace_back(name, sizeof name);
  }
  // They collide only where std::hash is the one described above.
  const std::size_t one = std::hash<std::string>{}(names.front());
  for (const std::string& n : names) {
    if (std::hash<std::string>{}(n) != one) {
      std::cerr << "json_bench: std::hash is not the one these names were made for\n";
      std::exit(1);
    }
  }
  return names;
}

std::vector<std::string> random_names() {
  std::mt19937_64 random(2026);
  std::vector<std::string> names;
  for (int i = 0; i < kCraftedMembers; ++i) {
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(random()));
    names.emplace_back(name);
  }
  return names;
}

std::string object_of_names(bool crafted) {
  std::string text = "{";
  int i = 0;
  for (const std::string& name : crafted ? crafted_names() : random_names()) {
    text += (i == 0 ? "\"" : ",\"") + name + "\":" + std::to_string(i);
    ++i;
  }
  return text + "}";
}

void BM_MemberNames(benchmark::State& state, bool crafted) {
  const std::string text = object_of_names(crafted);
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  state.counters["members"] = kCraftedMembers;
}
BENCHMARK_CAPTURE(BM_MemberNames, Crafted, true)
    ->Unit(benchmark::kMillisecond)
    ->Apply(least_of_repetitions);
BENCHMARK_CAPTURE(BM_MemberNames, Random, false)
    ->Unit(benchmark::kMillisecond)
    ->Apply(least_of_repetitions);

// The shapes bench/run writes to files, one benchmark of each kind a file
// given with --file=PATH: parse it, print its value's indented dump, and
// build its value's compact text.
void BM_ParseFile(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void register_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  auto text = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>());
  const std::string name = path.substr(path.find_last_of('/') + 1);
  benchmark::RegisterBenchmark(("BM_ParseFile/" + name).c_str(),
                               [text](benchmark::State& s) { BM_ParseFile(s, *text); })
      ->Unit(benchmark::kMillisecond)
      ->Apply(least_of_repetitions);
  // Each value parsed when its benchmark runs: all of them at once would be
  // held through the whole program.
  benchmark::RegisterBenchmark(("BM_DumpFile/" + name).c_str(),
                               [text](benchmark::State& s) { BM_PrintDump(s, json::parse(*text)); })
      ->Unit(benchmark::kMillisecond)
      ->Apply(least_of_repetitions);
  benchmark::RegisterBenchmark(
      ("BM_CompactFile/" + name).c_str(),
      [text](benchmark::State& s) { BM_CompactText(s, json::parse(*text)); })
      ->Unit(benchmark::kMillisecond)
      ->Apply(least_of_repetitions);
}

constexpr std::string_view kWriteDocument = "--write-document=";
constexpr std::string_view kFile = "--file=";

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
  // Files first: Google Benchmark refuses flags it does not know.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(kFile)) {
      register_file(argv[i] + kFile.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
