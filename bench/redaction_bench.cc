// Hiding a run's secrets in a dump that echoes the secret key many times, as
// a --verbose run prints it: the time per hit should not grow with the hits.
#include <benchmark/benchmark.h>

#include <string>

#include "least_of_repetitions.h"
#include "zelmorasdkcore/redaction.h"

namespace {

const std::string kSecretKey = "ExampleSecretKey0123456789abcdefghijklmnopqrstuv==";

// An indented dump of a configuration whose members each hold the key.
std::string dump_echoing_the_key(int hits) {
  std::string text = "{\n";
  for (int i = 0; i < hits; ++i) {
    text += "  \"Env" + std::to_string(i) + "\": \"" + kSecretKey + "\",\n";
  }
  return text + "  \"End\": null\n}";
}

// The run's secrets: the key, and the signatures of a run's requests.
zelmorasdkcore::Secrets run_secrets() {
  zelmorasdkcore::Secrets secrets;
  secrets.add(kSecretKey);
  for (int i = 0; i < 8; ++i) secrets.add(std::string(64, "0123456789abcdef"[i]));
  return secrets;
}

void BM_Redact(benchmark::State& state) {
  const int hits = static_cast<int>(state.range(0));
  const std::string text = dump_echoing_the_key(hits);
  const zelmorasdkcore::Secrets secrets = run_secrets();
  for (auto _ : state) benchmark::DoNotOptimize(secrets.redact(text));
  state.counters["per_hit"] = benchmark::Counter(
      hits, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
// From 4,000 hits (270 KB) to 64,000 (4.3 MB), the echo of the slow case.
BENCHMARK(BM_Redact)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Apply(least_of_repetitions);

}  // namespace

BENCHMARK_MAIN();
