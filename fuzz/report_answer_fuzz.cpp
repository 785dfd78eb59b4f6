// Feeds arbitrary first answers of the usage-report server to the report's
// reading of them and compares with a model: the key is everything before the
// first CR LF (all of the answer when there is none), the token everything
// after it; the key block is the key's first 16 bytes up to a zero byte,
// padded with zero bytes to 16.
#include "fuzz_check.h"
#include "session/usage_report.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    std::string key, token;
    bool split = false;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (!split && i + 1 < answer.size() && answer[i] == '\r' && answer[i + 1] == '\n') {
            split = true;
            ++i;
            continue;
        }
        (split ? token : key) += answer[i];
    }
    const session::ReportKey got = session::split_first_answer(answer);
    FUZZ_CHECK(got.key == key);
    FUZZ_CHECK(got.token == token);

    std::string block;
    for (char c : key) {
        if (c == '\0' || block.size() == 16)
            break;
        block += c;
    }
    block.resize(16, '\0');
    FUZZ_CHECK(session::key_block(got.key) == block);
    return 0;
}
