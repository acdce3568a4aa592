#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavclap
{
// The instrument's state as a CLAP host keeps it: the processor's own blob (the same one the other formats keep)
// behind a small frame that tells a damaged, cut or newer stream from a good one before the sound is touched.
//   bytes 0..3   "KVLC"
//   bytes 4..7   frame version, little-endian (1)
//   bytes 8..11  length of the blob, little-endian
//   bytes 12..15 FNV-1a hash of the blob, little-endian
//   then the blob
namespace frame
{
constexpr std::uint32_t version = 1;
constexpr std::size_t headerBytes = 16;
// The processor ignores blobs above 1 MB; the frame refuses them before reading them.
constexpr std::size_t maxBlobBytes = 1048576;

inline std::uint32_t hash (const std::uint8_t* data, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

inline void put (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((std::uint8_t) (v >> (8 * i)));
}

inline std::uint32_t get (const std::uint8_t* p)
{
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[3] << 24;
}

inline std::vector<std::uint8_t> wrap (const void* blob, std::size_t size)
{
    std::vector<std::uint8_t> out{'K', 'V', 'L', 'C'};
    const auto* bytes = static_cast<const std::uint8_t*> (blob);
    put (out, version);
    put (out, (std::uint32_t)size);
    put (out, hash (bytes, size));
    out.insert (out.end(), bytes, bytes + size);
    return out;
}

enum class Verdict
{
    good,
    needMore, // a good header; the blob is not complete yet
    damaged,
    newer
};

// Judges a stream read so far. With `complete` false a short but sound beginning asks for more.
inline Verdict judge (const std::vector<std::uint8_t>& in, bool complete)
{
    if (in.size() < headerBytes)
        return complete ? Verdict::damaged : Verdict::needMore;
    if (in[0] != 'K' || in[1] != 'V' || in[2] != 'L' || in[3] != 'C')
        return Verdict::damaged;
    if (get (in.data() + 4) > version)
        return Verdict::newer;
    if (get (in.data() + 4) == 0)
        return Verdict::damaged;
    const std::size_t size = get (in.data() + 8);
    if (size == 0 || size > maxBlobBytes || in.size() > headerBytes + size)
        return Verdict::damaged;
    if (in.size() < headerBytes + size)
        return complete ? Verdict::damaged : Verdict::needMore;
    return hash (in.data() + headerBytes, size) == get (in.data() + 12) ? Verdict::good : Verdict::damaged;
}

// Bytes still wanted after `in`, judged so far: at least one until the header is there.
inline std::size_t wanted (const std::vector<std::uint8_t>& in)
{
    if (in.size() < headerBytes)
        return headerBytes - in.size();
    const std::size_t size = get (in.data() + 8);
    return headerBytes + size > in.size() ? headerBytes + size - in.size() : 0;
}
} // namespace frame
} // namespace kavclap
