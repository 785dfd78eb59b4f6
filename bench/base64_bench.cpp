// The document encoder against OpenSSL's EVP_EncodeBlock and against memcpy of
// the same input (copying the document once: a bound no encoder beats once
// the data is out of the caches), at the sizes of a small, a typical and a
// large PDF. Each size first checks that both encoders give the same text, so
// a fast but wrong encoder cannot report a figure. Throughput is counted in
// input bytes throughout.
//
// The repetitions of all variants are interleaved at random; the summary lines
// compare medians: encode_base64_into to OpenSSL (target: 4x at 1 MiB) and to
// memcpy, at 1 MiB and 64 MiB.
#include "bench_report.h"
#include "session/text_encoding.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<unsigned char>& input_of(std::size_t size) {
    // One random input per size, reused by every variant.
    static std::vector<std::vector<unsigned char>> inputs;
    for (const auto& input : inputs)
        if (input.size() == size)
            return input;
    std::mt19937_64 rng(size);
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(rng());
    inputs.push_back(std::move(bytes));
    return inputs.back();
}

bool same_as_openssl(const std::vector<unsigned char>& input, const std::string& ours) {
    std::vector<unsigned char> theirs(session::base64_length(input.size()) + 1);
    const int n = EVP_EncodeBlock(theirs.data(), input.data(), static_cast<int>(input.size()));
    return static_cast<std::size_t>(n) == ours.size() &&
           std::memcmp(theirs.data(), ours.data(), ours.size()) == 0;
}

void openssl_encode_block(benchmark::State& state) {
    const auto& input = input_of(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> out(session::base64_length(input.size()) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(out.data(), input.data(), static_cast<int>(input.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The input copied once into a buffer of its size, written before the timing
// starts as the encoders' output buffers are.
void memcpy_bound(benchmark::State& state) {
    const auto& input = input_of(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> out(input.size());
    for (auto _ : state) {
        std::memcpy(out.data(), input.data(), input.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// EVP_EncodeBlock into a new zero-filled text each time: what a string-returning
// wrapper around it would cost, to set beside encode_base64.
void openssl_into_new_string(benchmark::State& state) {
    const auto& input = input_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text(session::base64_length(input.size()) + 1, '\0');
        benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                 input.data(), static_cast<int>(input.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// Into a buffer the caller owns, as the document loader uses it.
template <std::size_t (*Encode)(const unsigned char*, std::size_t, char*)>
void encode_into(benchmark::State& state) {
    const auto& input = input_of(static_cast<std::size_t>(state.range(0)));
    std::string out(session::base64_length(input.size()), '\0');
    Encode(input.data(), input.size(), out.data());
    if (!same_as_openssl(input, out)) {
        state.SkipWithError("output differs from EVP_EncodeBlock");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Encode(input.data(), input.size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The string-returning form, allocation included.
void encode_base64_string(benchmark::State& state) {
    const auto& input = input_of(static_cast<std::size_t>(state.range(0)));
    if (!same_as_openssl(input, session::encode_base64(input.data(), input.size()))) {
        state.SkipWithError("output differs from EVP_EncodeBlock");
        return;
    }
    for (auto _ : state) {
        std::string text = session::encode_base64(input.data(), input.size());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20);
}

} // namespace

BENCHMARK(memcpy_bound)->Apply(sizes);
BENCHMARK(openssl_encode_block)->Apply(sizes);
BENCHMARK(encode_into<session::encode_base64_into>)->Name("encode_base64_into")->Apply(sizes);
BENCHMARK(openssl_into_new_string)->Apply(sizes);
BENCHMARK(encode_base64_string)->Name("encode_base64")->Apply(sizes);
BENCHMARK(encode_into<session::detail::encode_base64_scalar>)->Name("scalar")->Apply(sizes);
BENCHMARK(encode_into<session::detail::encode_base64_ssse3>)->Name("ssse3")->Apply(sizes);

namespace {

// In GiB/s, as the console table's "G/s".
std::string rate(double bytes_per_second) {
    return bench::with_unit(bytes_per_second / double(1 << 30), "GiB/s");
}

constexpr double kOverOpenSsl = 4.0; // at 1 MiB

// The summary lines; false when a figure is missing or misses its target.
bool report(const bench::MedianReporter& r) {
    bool ok = true;
    for (const auto& [size, label] :
         {std::pair{std::size_t(1) << 20, "1 MiB"}, std::pair{std::size_t(64) << 20, "64 MiB"}}) {
        const std::string arg = "/" + std::to_string(size);
        const auto ours = r.median_bytes_per_second("encode_base64_into" + arg);
        const auto openssl = r.median_bytes_per_second("openssl_encode_block" + arg);
        const auto copy = r.median_bytes_per_second("memcpy_bound" + arg);
        const std::string name = std::string("Base64 encoder, ") + label;
        if (!ours || !openssl || !copy) {
            std::printf("BENCH|%s|failed|-|-|-|not met\n", name.c_str());
            ok = false;
            continue;
        }
        const bool targeted = size == (std::size_t(1) << 20);
        const double over_openssl = *ours / *openssl;
        const bool met = !targeted || over_openssl >= kOverOpenSsl;
        bench::print_row(name + ", to OpenSSL EVP_EncodeBlock", rate(*ours), rate(*openssl),
                         over_openssl, targeted ? ">= 4.00x" : "", met);
        bench::print_row(name + ", to memcpy of the input", rate(*ours), rate(*copy), *ours / *copy,
                         "", true);
        ok = ok && met;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Medians of interleaved repetitions unless the command line says otherwise.
    std::vector<std::string> defaults{"--benchmark_repetitions=9",
                                      "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_min_time=0.1"};
    std::vector<char*> args = bench::with_default_flags(argc, argv, defaults);
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, args.data()))
        return 2;
    std::printf("machine: %s\n", bench::machine_load().c_str());
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("machine: %s\n", bench::machine_load().c_str());
    return report(reporter) ? 0 : 1;
}
