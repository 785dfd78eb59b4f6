// The document encoder against OpenSSL's EVP_EncodeBlock, at the sizes of a
// small, a typical and a large PDF. Each size first checks that both give the
// same text, so a fast but wrong encoder cannot report a figure.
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

BENCHMARK(openssl_encode_block)->Apply(sizes);
BENCHMARK(encode_into<session::encode_base64_into>)->Name("encode_base64_into")->Apply(sizes);
BENCHMARK(openssl_into_new_string)->Apply(sizes);
BENCHMARK(encode_base64_string)->Name("encode_base64")->Apply(sizes);
BENCHMARK(encode_into<session::detail::encode_base64_scalar>)->Name("scalar")->Apply(sizes);
BENCHMARK(encode_into<session::detail::encode_base64_ssse3>)->Name("ssse3")->Apply(sizes);

BENCHMARK_MAIN();
