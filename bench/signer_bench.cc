// Signing one request as the client signs a configuration query: four signed
// headers, two query parameters, the body's hash computed beforehand.
#include <benchmark/benchmark.h>

#include <string>

#include "least_of_repetitions.h"
#include "zelmorasdkcore/signer.h"

namespace {

zelmorasdkcore::SigningInput get_service_request() {
  zelmorasdkcore::SigningInput input;
  input.method = "POST";
  input.query = {{"Action", "GetWylService"}, {"Version", "2024-12-24"}};
  const std::string body = R"({"ServiceId":"svc-0123456789"})";
  input.payload_hash = zelmorasdkcore::sha256_hex(body);
  input.date_time = "20261218T135534Z";
  // The date and the body's hash are set before this list because two of the headers carry copies
  // of them: a value assigned afterwards would leave the header and its own field telling
  // different things.
  input.headers = {{"Host", "dorv.cn-beijing.example.com"},
                   {"X-Zelmora-Date", input.date_time},
                   {"X-Zelmora-Content-Sha256", input.payload_hash},
                   {"Content-Type", "application/json; charset=utf-8"}};
  input.region = "cn-beijing";
  input.service = "dorv";
  input.ak = "AKLTexampleaccesskey0123456789";
  input.sk = "ExampleSecretKey0123456789abcdefghijklmnopqrstuv==";
  return input;
}

void BM_Sign(benchmark::State& state) {
  // Built once, outside the timed loop, so that neither the hashing of the body nor the building
  // of the strings counts towards the time. Each iteration signs the same constant input, and
  // DoNotOptimize keeps the compiler from dropping the unused result.
  const zelmorasdkcore::SigningInput input = get_service_request();
  for (auto _ : state) benchmark::DoNotOptimize(zelmorasdkcore::sign(input));
}
BENCHMARK(BM_Sign)->Unit(benchmark::kMicrosecond)->Apply(least_of_repetitions);

}  // namespace

BENCHMARK_MAIN();
