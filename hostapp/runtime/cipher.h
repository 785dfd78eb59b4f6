// The host's block cipher (category 142): AES-128 in CBC mode without padding.
// All state lives inside the caller's context block (QV_CIPHER_CONTEXT_SIZE
// bytes): a marker, the key and the chaining vector. Nothing points outside the
// block, so a context that is zeroed, copied or abandoned never leaves the host
// holding memory the plug-in freed.
#pragma once

namespace qvhost {

/// Stores a 16-byte key. Other block or key lengths leave the context unkeyed
/// (enciphering it then writes zeros) and are logged.
void cipher_set_key(void* context, int block_length, const unsigned char* key, int key_length);

/// Stores the 16-byte initial vector.
void cipher_set_iv(void* context, const unsigned char* iv);

/// Enciphers `length` bytes (a multiple of 16) from source into destination.
/// Chaining carries on across calls, as one CBC stream. A trailing partial block
/// is not enciphered: its destination bytes are zeroed.
void cipher_encipher(void* context, unsigned char* destination, const unsigned char* source,
                     int length);

} // namespace qvhost
