/*
 * Turns a page's text into the bytes of one gzip member and back, and derives the name the member
 * is stored under. Compression writes the gzip header and trailer by hand around a raw deflate
 * stream, while decompression leaves the checking of both to zlib. The path function joins
 * whatever hash it is given, so the address has to be checked first, as the removal does. The
 * functions share no state, and only the removal touches the disk.
 */
#include "site/snapshots.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <system_error>

#include "site/text_rules.hpp"
#include "base/leaving_text.hpp"

namespace marlix {

namespace {

void put_le32(std::string& out, uLong v) {
    // Lowest byte first, the order of a gzip trailer: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

std::string zlib_text(const z_stream& zs, int code) {
    if (zs.msg) return zs.msg;
    const char* s = zError(code);
    return s ? s : "unknown compression failure";
}

Result<std::string> read_back_failure(const std::string& why) {
    return invalid_error("The version snapshot could not be read back: " + why +
                         ". Restore the project from another version, or take a fresh version before changing this "
                         "page again.");
}

// "64 MiB" for whole mebibytes, else the byte count.
std::string size_text(size_t bytes) {
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // The high half of the byte comes first: 0xAF gives "af", so the 32 digest bytes become 64
        // characters.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

bool is_snapshot_address(std::string_view text) {
    // Uppercase is refused because sha256_hex writes lowercase, so one text has one address. No
    // slash or dot passes either, which keeps a checked address inside its folder.
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Result<void> check_snapshot_address(std::string_view text) {
    if (is_snapshot_address(text)) return {};
    return invalid_error(echo_text(text) + " is not a valid snapshot address, so it cannot name a snapshot file");
}

std::filesystem::path snapshot_path(const std::filesystem::path& folder, std::string_view hash) {
    return folder / (std::string(hash) + ".json.gz");
}

Result<std::string> gzip_snapshot(std::string_view text) {
    z_stream zs{};
    // Raw deflate: the header and trailer are written here so that the header bytes are fixed.
    int rc = deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK)
        return invalid_error("The version snapshot could not be compressed: " + zlib_text(zs, rc) +
                             ". The version was not saved; free some disk space and try again.");
    // The length is passed because the header holds zero bytes, and a plain C string would end at
    // the first one.
    std::string out = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    const auto* next = reinterpret_cast<const Bytef*>(text.data());
    size_t left = text.size();
    char buf[65536];
    int flush = Z_NO_FLUSH;
    do {
        if (zs.avail_in == 0) {
            // avail_in is an unsigned int, so the text goes in by pieces of at most 1 GiB: 2.5 GiB
            // is fed as 1, 1 and 0.5, and only the last piece switches to Z_FINISH. An empty text
            // starts with Z_FINISH at once.
            const size_t take = left < (1u << 30) ? left : (1u << 30);
            zs.next_in = const_cast<Bytef*>(next);
            zs.avail_in = uInt(take);
            next += take;
            left -= take;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        }
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = deflate(&zs, flush);
        // Z_BUF_ERROR only says that this round made no progress, so the loop goes on with a fresh
        // output buffer.
        if (rc == Z_STREAM_ERROR || (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)) {
            std::string why = zlib_text(zs, rc);
            deflateEnd(&zs);
            const char* stage = flush == Z_FINISH ? "finished" : "compressed";
            return invalid_error(std::string("The version snapshot could not be ") + stage + ": " + why +
                                 ". The version was not saved; free some disk space and try again.");
        }
        out.append(buf, sizeof buf - zs.avail_out);
    } while (rc != Z_STREAM_END);
    deflateEnd(&zs);
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(text.data());
    for (size_t done = 0; done < text.size();) {
        const size_t take = std::min<size_t>(text.size() - done, 1u << 30);
        // The checksum covers the uncompressed text and runs on from piece to piece, since crc32
        // also takes an unsigned int length.
        crc = crc32(crc, p + done, uInt(take));
        done += take;
    }
    put_le32(out, crc);
    put_le32(out, uLong(text.size() & 0xFFFFFFFFu));
    return out;
}

Result<std::string> gunzip_snapshot(std::string_view member, std::size_t limit) {
    z_stream zs{};
    // 16 + MAX_WBITS: a gzip wrapper only; zlib checks the CRC-32 and the length in the trailer.
    int rc = inflateInit2(&zs, 16 + MAX_WBITS);
    if (rc != Z_OK) return read_back_failure(zlib_text(zs, rc));
    zs.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(member.data()));
    zs.avail_in = uInt(member.size());
    // A size that did not fit avail_in is refused here, before inflate sees the shortened count.
    if (member.size() > 0xFFFFFFFFu) {
        inflateEnd(&zs);
        return read_back_failure("the snapshot file is too large");
    }
    std::string out;
    char buf[65536];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = sizeof buf - zs.avail_out;
        // out never exceeds the limit, so the subtraction cannot wrap. With a limit of 100000, a
        // first piece of 65536 fits, and a second of 65536 is refused because only 34464 remain.
        if (produced > limit - out.size()) {
            inflateEnd(&zs);
            return read_back_failure("it inflates to more than " + size_text(limit) +
                                     ", more than any snapshot the app writes");
        }
        out.append(buf, produced);
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        // No progress with all input used means a cut-off file; an empty member ends here too.
        std::string why = (rc == Z_BUF_ERROR && zs.avail_in == 0) ? "the compressed data ends before the snapshot does"
                                                                  : zlib_text(zs, rc);
        inflateEnd(&zs);
        return read_back_failure(why);
    }
    // inflate stops at the end of the first member, so a second member appended to it is refused
    // as well.
    const bool trailing = zs.avail_in != 0;
    inflateEnd(&zs);
    if (trailing) return read_back_failure("there are bytes after the end of the compressed snapshot");
    return out;
}

Result<void> remove_snapshot(const std::filesystem::path& folder, std::string_view hash) {
    // Checked before the path is built, so a malformed hash never reaches the file system.
    if (auto r = check_snapshot_address(hash); !r) return r;
    const auto path = snapshot_path(folder, hash);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return AppError::io("snapshot's removal", path_text(path), ec.message());
    return {};
}

}  // namespace marlix
