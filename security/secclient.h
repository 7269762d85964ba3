#pragma once
// Request signing: a signing context holds the 20-byte key the service hands
// out, the serial number of the next signature and a copy of the last
// message signed. A signature is HMAC-SHA1 under the key over the serial in
// little-endian order followed by the message, written as base64 text.
//
// Every operation is safe to call from several threads: each takes the
// module's signing lock (SecSigningLock), so two signatures never use the
// same serial and the encoder's buffer is never shared. Failures are
// reported through secAssert and a result value, never by exceptions. The
// key and the signed bytes are never handed to the log hook.
#include <cstddef>
#include <cstdint>

// "LOOP" in memory order, read as a little-endian 32-bit value.
constexpr uint32_t CLIENT_MAGIC_NUMBER = 0x504F4F4C;
constexpr int QVS_KEY_SIZE = 20;
constexpr int QVS_MCK_SZ = 20;
constexpr int QVS_MSG_SIZE = 988;
// Base64 text of a MAC (28 characters) and its terminator.
constexpr int QVS_DIGEST_TEXT_SIZE = 29;

struct SecSession {
  uint32_t magic;
  uint8_t key[QVS_KEY_SIZE];
  uint32_t serial;
  uint8_t message[QVS_MSG_SIZE];
};

// Clears the whole context and marks it valid; returns it (null for null).
SecSession* secInit(SecSession* sid);
// Overwrites the whole context (key included) so that it is never valid
// again; 0, or -1 for a context that is not valid.
int secDestroy(SecSession* sid);
// Loads the key from its base64 text (28 characters ending in one "=");
// 0, or -1 when the text does not decode to exactly 20 bytes or the context
// is not valid. A refused text leaves the previous key.
int secSetKey(SecSession* sid, const char* sec);
// Writes the serial as lower-case hexadecimal without prefix into `buffer`
// of `size` bytes (9 always suffice); returns the number of characters, or
// -1 for a context that is not valid or a buffer too small.
int secGetSerial(SecSession* sid, char* buffer, size_t size);
// Reads hexadecimal text (leading blanks and "0x" allowed, stops at the
// first other character; a value beyond 32 bits counts as 0xFFFFFFFF) into
// the serial. Returns -1 when the stored value is 0xFFFFFFFF or the context
// is not valid, else 0.
int secSetSerial(SecSession* sid, const char* text);
// Signs `length` bytes of `msg` with the current serial and writes the MAC's
// base64 text (28 characters and NUL) into `dst`, which holds at least
// QVS_DIGEST_TEXT_SIZE bytes; then advances the serial (0xFFFFFFFE is
// followed by 0). The context keeps the first 988 bytes of the message; the
// whole message is signed. Returns QVS_MCK_SZ, or 0 with the serial
// unchanged.
int secMac(SecSession* sid, const void* msg, size_t length, char* dst);
