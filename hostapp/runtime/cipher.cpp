#include "runtime/cipher.h"

#include "hostapi/host_api.h"
#include "runtime/host_log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/evp.h>

namespace qvhost {

namespace {

constexpr char marker[8] = {'Q', 'V', 'A', 'E', 'S', '1', '2', '8'};

struct ContextHeader {
    char marker[8];
    std::uint32_t keyed;
    std::uint32_t iv_set;
    unsigned char key[16];
    unsigned char iv[16];
};
static_assert(sizeof(ContextHeader) <= QV_CIPHER_CONTEXT_SIZE);

ContextHeader read_header(const void* context) {
    ContextHeader h;
    std::memcpy(&h, context, sizeof h);
    if (std::memcmp(h.marker, marker, sizeof marker) != 0) {
        std::memset(&h, 0, sizeof h);
        std::memcpy(h.marker, marker, sizeof marker);
    }
    return h;
}

void write_header(void* context, const ContextHeader& h) {
    std::memcpy(context, &h, sizeof h);
}

struct EvpFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

} // namespace

void cipher_set_key(void* context, int block_length, const unsigned char* key, int key_length) {
    if (!context)
        return;
    ContextHeader h = read_header(context);
    if (block_length != 16 || key_length != 16 || !key) {
        host_log("cipher: unsupported block/key length %d/%d", block_length, key_length);
        h.keyed = 0;
    } else {
        std::memcpy(h.key, key, 16);
        h.keyed = 1;
    }
    write_header(context, h);
}

void cipher_set_iv(void* context, const unsigned char* iv) {
    if (!context)
        return;
    ContextHeader h = read_header(context);
    if (iv)
        std::memcpy(h.iv, iv, 16);
    else
        std::memset(h.iv, 0, 16);
    h.iv_set = 1;
    write_header(context, h);
}

void cipher_encipher(void* context, unsigned char* destination, const unsigned char* source,
                     int length) {
    if (!context || !destination || length <= 0)
        return;
    ContextHeader h = read_header(context);
    const int whole = length - length % 16;
    if (length % 16 != 0) {
        host_log("cipher: length %d is not a multiple of 16", length);
        std::memset(destination + whole, 0, static_cast<std::size_t>(length - whole));
    }
    if (!h.keyed || !source) {
        std::memset(destination, 0, static_cast<std::size_t>(whole));
        return;
    }
    if (whole == 0)
        return;
    std::unique_ptr<EVP_CIPHER_CTX, EvpFree> evp(EVP_CIPHER_CTX_new());
    int out_len = 0;
    int final_len = 0;
    bool ok = evp && EVP_EncryptInit_ex(evp.get(), EVP_aes_128_cbc(), nullptr, h.key, h.iv) == 1 &&
              EVP_CIPHER_CTX_set_padding(evp.get(), 0) == 1 &&
              EVP_EncryptUpdate(evp.get(), destination, &out_len, source, whole) == 1 &&
              EVP_EncryptFinal_ex(evp.get(), destination + out_len, &final_len) == 1;
    if (!ok) {
        std::memset(destination, 0, static_cast<std::size_t>(whole));
        return;
    }
    // The next call continues the chain from the last cipher block.
    std::memcpy(h.iv, destination + whole - 16, 16);
    write_header(context, h);
}

} // namespace qvhost
