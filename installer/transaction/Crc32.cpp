/*
 * Computes a CRC-32 in up to three stages that hand on one inverted register. Folding, where the
 * processor allows it, takes the largest multiple of 16 bytes from inputs of 64 bytes or more; the
 * table loops then take eight bytes at a time, and single bytes at the end. Each stage leaves the
 * register as the bytewise loop would, so the result does not depend on the processor.
 */
#include "Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OMBRIX_CRC32_FOLDING 1
#endif

namespace ombrix {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 holds the register after one byte has been shifted through: 128 becomes 1 after seven
// shifts, and the eighth gives 0xEDB88320. Table t holds the same byte followed by t zero bytes.
// The second loop needs table 0 complete, since it looks up arbitrary entries of it.
Tables MakeTables() {
    Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        tables[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (std::size_t t = 1; t < 8; ++t) {
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
        }
    }
    return tables;
}

#ifdef OMBRIX_CRC32_FOLDING

// One lane folded forward over 128 bits and the next 16 bytes added in.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i k,
                                                             __m128i next) {
    // Each 64-bit half of the lane has its own constant, as the halves lie at different distances
    // from the end of the data.
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Carry-less multiplication folds 64 bytes a step into four 128-bit lanes, then
// the lanes into one, and a Barrett reduction gives the 32-bit remainder: several
// times faster than tables on processors that have the instruction. `size` is a
// multiple of 16 and at least 64; `crc` and the result are the inverted register.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t
FoldCrc32(const unsigned char* p, std::size_t size, std::uint32_t crc) {
    alignas(16) static const std::uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[2] = {0x01db710641, 0x01f7011641};
    const auto load = [](const unsigned char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i x1 = load(p);
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    // The register enters by XOR into the first four bytes, as in the table loop.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    size -= 64;
    // Holds k by reference: the lanes move 64 bytes a step with k1k2, and once k is reassigned the
    // same lambda moves 16 bytes with k3k4.
    const auto fold = [&k](__m128i lane, __m128i next) { return Fold(lane, k, next); };
    while (size >= 64) {
        x1 = fold(x1, load(p));
        x2 = fold(x2, load(p + 16));
        x3 = fold(x3, load(p + 32));
        x4 = fold(x4, load(p + 48));
        p += 64;
        size -= 64;
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold(x1, x2);
    x1 = fold(x1, x3);
    x1 = fold(x1, x4);
    // At most three rounds: of 112 bytes, 64 were loaded at the start and 48 are left here.
    while (size >= 16) {
        x1 = fold(x1, load(p));
        p += 16;
        size -= 16;
    }
    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    // Keeps the low 32 bits of each 64-bit half.
    const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00), x2);
    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    // The first product estimates the quotient, the second multiplies it by the polynomial. The
    // XOR then cancels the lowest 32 bits and leaves the remainder in the next word, hence index 1
    // below.
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Must be asked before FoldCrc32 runs, since that function is compiled for instructions the
// processor may lack.
bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

#endif

} // namespace

std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc) {
    static const Tables tables = MakeTables();
    const auto* p = static_cast<const unsigned char*>(data);
    // Undoes the inversion at the end of an earlier call, so passing that call's result continues
    // its checksum over the next piece. With size 0, crc comes back unchanged.
    crc = ~crc;
#ifdef OMBRIX_CRC32_FOLDING
    if (size >= 64 && CanFold()) {
        // Rounds down to a multiple of 16: 100 bytes give 96 folded and 4 for the byte loop.
        const std::size_t folded = size & ~static_cast<std::size_t>(15);
        crc = FoldCrc32(p, folded, crc);
        p += folded;
        size -= folded;
    }
#endif
    while (size >= 8) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= crc; // little-endian on every target
        // The first byte in memory has seven more after it and so uses table 7; the last uses
        // table 0.
        crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
              tables[4][low >> 24] ^ tables[3][high & 0xFF] ^ tables[2][(high >> 8) & 0xFF] ^
              tables[1][(high >> 16) & 0xFF] ^ tables[0][high >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) {
        crc = tables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

} // namespace ombrix
