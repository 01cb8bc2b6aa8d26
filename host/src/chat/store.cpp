/*
 * Stores each conversation as one JSON file in a chat folder and lists, loads, saves and deletes
 * these files. Save and delete read the file under the id's first name to learn whose it is, and
 * turn to the second name when it holds a different conversation; load tries the same two names.
 * File contents come in through one reader that enforces the size cap and refuses links. Listing
 * keeps summary rows in a process-wide memory guarded by a mutex; save and delete leave that
 * memory alone, because a file whose identity differs is parsed again.
 */
#include "chat/store.hpp"
#include "base/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "site/atomic_write.hpp"
#include "site/snapshots.hpp"
#include "site/text_rules.hpp"

namespace marlix {

namespace fs = std::filesystem;

namespace {

// What tells one state of a file from another without reading it.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    // Both times are kept because a program can set a file's modification time back, while the
    // change time still moves when it does.
    long long mtime_ns = 0;
    long long ctime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The cast comes before the multiplication so that the product is computed in long long. For
// example, 5 seconds and 20 nanoseconds give 5000000020.
FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                        (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                        (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

// An entry without a row is worth keeping too: it spares the next listing from reading the same
// unusable or oversized file again while its identity stays the same.
struct RememberedFile {
    FileIdentity identity;
    std::optional<ChatSummary> row;  // none: the file does not read as a conversation
};

// Rows by folder, then by file name. Only the names of the latest listing are kept.
struct RowMemory {
    // Guards the outer map and the maps inside it, so a reference to one folder's map may be used
    // only while this is held.
    std::mutex mu;
    std::unordered_map<std::string, std::unordered_map<std::string, RememberedFile>> folders;
};

RowMemory& memory() {
    static RowMemory m;
    return m;
}

// Bounds the memory by folder count; the number of rows within one folder is not limited here.
constexpr std::size_t kRememberedFolders = 16;

// Absent also stands for a name that opens as something other than a regular file. Failed is the
// starting value, so an early return with only the error set reports a failure.
enum class ReadOutcome { Read, Absent, TooLarge, Failed };

struct FileText {
    ReadOutcome outcome = ReadOutcome::Failed;
    std::string bytes;
    int error = 0;  // Failed: errno
    // Set once the open file is known to be regular, including when it is then found too large. It
    // comes from the descriptor, so it describes the file that was opened even if the name is
    // replaced meanwhile.
    std::optional<FileIdentity> identity;
};

// Reads a regular file of at most the cap, by a descriptor opened relative to `dir_fd` (or a path).
FileText read_capped(int dir_fd, const char* name) {
    FileText out;
    // A link is never followed: what it points at may lie outside the project, and no byte of it is read.
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        // A link at the last path component fails here with ELOOP and counts as Failed; callers
        // look for that value to tell a link from other errors.
        out.outcome = errno == ENOENT ? ReadOutcome::Absent : ReadOutcome::Failed;
        out.error = errno;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Taken before the close, which could overwrite errno.
        out.error = errno;
        ::close(fd);
        return out;
    }
    // The non-blocking open above lets a FIFO reach this check without waiting for a writer.
    if (!S_ISREG(st.st_mode)) {
        out.outcome = ReadOutcome::Absent;
        ::close(fd);
        return out;
    }
    out.identity = identity_of(st);
    // Checked before the buffer is sized, so an oversized file costs no allocation.
    if (std::uint64_t(st.st_size) > kConversationFileCap) {
        out.outcome = ReadOutcome::TooLarge;
        ::close(fd);
        return out;
    }
    out.bytes.resize(std::size_t(st.st_size));
    std::size_t have = 0;
    // Reads to the end of the file instead of trusting the measured size. A 1000-byte file fills
    // the buffer, the buffer grows to 66536, the next read returns 0 and the text is cut back to
    // 1000.
    for (;;) {
        if (have == out.bytes.size()) {
            // The file may have grown since it was measured: read on, within the cap.
            if (out.bytes.size() >= kConversationFileCap + 1) break;
            // The buffer may reach one byte past the cap. That extra byte is how a file that grew
            // too large is told from one that ends exactly at the cap.
            out.bytes.resize(std::min<std::size_t>(kConversationFileCap + 1, out.bytes.size() + 65536));
        }
        ssize_t n = ::read(fd, out.bytes.data() + have, out.bytes.size() - have);
        if (n < 0) {
            // A signal interrupted the read before any data came, so the same read is repeated.
            if (errno == EINTR) continue;
            out.error = errno;
            ::close(fd);
            out.bytes.clear();
            return out;
        }
        if (n == 0) break;
        have += std::size_t(n);
    }
    ::close(fd);
    out.bytes.resize(have);
    if (have > kConversationFileCap) {
        out.bytes.clear();
        out.outcome = ReadOutcome::TooLarge;
        return out;
    }
    out.outcome = ReadOutcome::Read;
    return out;
}

std::string too_large_text() {
    return "the file is larger than the " + std::to_string(kConversationFileCap) + "-byte limit of a conversation file";
}

// No row means either invalid UTF-8 or text that does not parse as a conversation; callers treat
// both alike.
std::optional<ChatSummary> row_of(const std::string& bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    auto row = parse_conversation_summary(bytes);
    if (!row) return std::nullopt;
    return std::move(row).value();
}

// Who a file belongs to, as a save or a delete must know it.
struct Holder {
    // Unreadable covers links, oversized files and text that does not parse. Since no other
    // conversation can be recognised in such a file, save and delete may act on it under the first
    // name.
    enum Kind { Absent, Conversation, Unreadable } kind = Absent;
    std::string id;
};

// The sentence is the opening of the caller's error message, so a failed read is reported in terms
// of the save or delete that needed it.
Result<Holder> holder_of(const fs::path& chat_dir, const std::string& name, const std::string& sentence) {
    FileText file = read_capped(AT_FDCWD, (chat_dir / name).c_str());
    switch (file.outcome) {
        case ReadOutcome::Absent: return Holder{};
        case ReadOutcome::TooLarge: return Holder{Holder::Unreadable, ""};
        case ReadOutcome::Failed:
            // A link belongs to no conversation: it is replaced or removed itself, never what it points at.
            if (file.error == ELOOP) return Holder{Holder::Unreadable, ""};
            // A file whose owner cannot be told is never replaced on a guess.
            return invalid_error(sentence + os_error_text(file.error) + ".");
        case ReadOutcome::Read: break;
    }
    auto row = row_of(file.bytes);
    if (!row) return Holder{Holder::Unreadable, ""};
    return Holder{Holder::Conversation, row->id};
}

// Neither '_' nor '~' is accepted, so a '~' in an id is replaced and cannot imitate a second name.
// The ranges are plain ASCII and do not depend on the locale.
bool is_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The length of the UTF-8 sequence starting at s[i] (1 for a byte that starts none).
std::size_t scalar_length(std::string_view s, std::size_t i) {
    // The lower bound of 1 guarantees that the caller's loop moves forward on malformed bytes.
    return std::max<std::size_t>(1, utf8_scalar_at(s, i).length);
}

}  // namespace

// Replaces each character outside the accepted set, not each byte, with one '_'. The id "a/é"
// becomes "a__.json", because the two bytes of é are skipped together.
std::string conversation_file_name(std::string_view id) {
    std::string out;
    out.reserve(id.size() + 5);
    for (std::size_t i = 0; i < id.size();) {
        unsigned char c = static_cast<unsigned char>(id[i]);
        if (is_name_char(c)) {
            out.push_back(char(c));
            ++i;
        } else {
            out.push_back('_');
            i += scalar_length(id, i);
        }
    }
    return out + ".json";
}

std::string conversation_second_name(std::string_view id) {
    std::string first = conversation_file_name(id);
    // Removes the five characters of ".json". The hash is taken from the unaltered id, so "a/b"
    // and "a b", which share "a_b.json", get different second names.
    first.resize(first.size() - 5);
    return first + "~" + sha256_hex(id).substr(0, 16) + ".json";
}

// "x.json" passes, while "x.JSON", "x.json.bak" and the bare ".json" do not.
bool has_json_extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "json";
}

Result<std::vector<ChatSummary>> list_conversations(const fs::path& chat_dir) {
    std::vector<ChatSummary> rows;
    std::error_code ec;
    if (!fs::is_directory(chat_dir, ec)) return rows;
    DIR* dir = ::opendir(chat_dir.c_str());
    if (!dir) return invalid_error("The conversations could not be read: " + os_error_text(errno) + ".");
    const int dir_fd = ::dirfd(dir);

    RowMemory& mem = memory();
    // Held until the function returns, through all reading and parsing, so two listings cannot
    // change the remembered rows at the same time.
    std::lock_guard lock(mem.mu);
    // Once 16 folders are held, a new one empties the whole memory before it is added; a folder
    // already held does not. This must come before the reference below is taken, which clearing
    // would invalidate.
    if (mem.folders.size() >= kRememberedFolders && !mem.folders.count(chat_dir.string())) mem.folders.clear();
    auto& remembered = mem.folders[chat_dir.string()];
    // Built afresh on each listing and swapped in at the end, so entries for files that have
    // disappeared drop out.
    std::unordered_map<std::string, RememberedFile> seen;
    seen.reserve(remembered.size());

    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (!has_json_extension(name)) continue;
        struct stat st {};
        // Skips links and other non-regular entries, and also a file that vanished after its name
        // was read.
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        FileIdentity identity = identity_of(st);
        std::string key(name);
        auto known = remembered.find(key);
        if (known != remembered.end() && known->second.identity == identity) {
            if (known->second.row) rows.push_back(*known->second.row);
            // The old entry can be moved from, because its row has already been copied out and the
            // old map is replaced after the loop.
            seen.emplace(std::move(key), std::move(known->second));
            continue;
        }
        FileText file = read_capped(dir_fd, entry->d_name);
        // Files that failed to open or read are not remembered, so the next listing tries them
        // again even if their identity has not changed.
        if (file.outcome != ReadOutcome::Read && file.outcome != ReadOutcome::TooLarge) continue;
        // Prefers the identity of the opened file to the earlier one, since the name may have been
        // given to another file between the two calls.
        RememberedFile fresh{file.identity.value_or(identity), std::nullopt};
        if (file.outcome == ReadOutcome::Read) fresh.row = row_of(file.bytes);
        if (fresh.row) rows.push_back(*fresh.row);
        seen.emplace(std::move(key), std::move(fresh));
    }
    ::closedir(dir);
    remembered = std::move(seen);

    std::stable_sort(rows.begin(), rows.end(),
                     [](const ChatSummary& a, const ChatSummary& b) { return a.updated_at > b.updated_at; });
    return rows;
}

Result<void> save_conversation(const fs::path& chat_dir, const ConversationDocument& doc) {
    std::error_code ec;
    fs::create_directories(chat_dir, ec);
    if (ec) return invalid_error("The conversation could not be stored: " + ec.message() + ".");

    // The text is built and measured before any conversation file is touched, so a refusal for
    // size leaves the stored version as it was.
    std::string text = write_conversation_text(doc);
    if (text.size() > kConversationFileCap)
        return invalid_error("The conversation could not be serialised: it would take " + std::to_string(text.size()) +
                             " bytes, more than the " + std::to_string(kConversationFileCap) +
                             "-byte limit of a conversation file.");

    const std::string stored = "The conversation could not be stored: ";
    std::string name = conversation_file_name(doc.id);
    auto first = holder_of(chat_dir, name, stored);
    if (!first) return first.error();
    // An absent file, an unreadable one or one that already holds this id all keep the first name.
    if (first->kind == Holder::Conversation && first->id != doc.id) {
        // The first name belongs to another conversation: this one lives under its second name.
        name = conversation_second_name(doc.id);
        auto second = holder_of(chat_dir, name, stored);
        if (!second) return second.error();
        if (second->kind == Holder::Conversation && second->id != doc.id)
            return invalid_error(stored + "the files " + conversation_file_name(doc.id) + " and " + name +
                                 " already hold other conversations.");
    }
    return write_atomically(chat_dir / name, text);
}

// An empty optional means that neither name has a file; a file that exists but cannot be used is
// an error.
Result<std::optional<ConversationDocument>> load_conversation(const fs::path& chat_dir, const std::string& id) {
    const std::string first = conversation_file_name(id);
    const std::string second = conversation_second_name(id);
    FileText file = read_capped(AT_FDCWD, (chat_dir / first).c_str());
    if (file.outcome == ReadOutcome::Read) {
        // A first file that holds another conversation yields to the id's second file, when there is one.
        auto row = row_of(file.bytes);
        if (row && row->id != id) {
            FileText other = read_capped(AT_FDCWD, (chat_dir / second).c_str());
            // A second file that is too large or cannot be read also takes over, so its own error
            // is reported below.
            if (other.outcome != ReadOutcome::Absent) file = std::move(other);
        }
    } else if (file.outcome == ReadOutcome::Absent) {
        file = read_capped(AT_FDCWD, (chat_dir / second).c_str());
    }
    switch (file.outcome) {
        case ReadOutcome::Absent: return std::optional<ConversationDocument>{};
        case ReadOutcome::TooLarge:
            return invalid_error("The conversation could not be read: " + too_large_text() + ".");
        case ReadOutcome::Failed:
            if (file.error == ELOOP)
                return invalid_error(
                    "The conversation could not be read: its file is a link, and links are never followed.");
            return invalid_error("The conversation could not be read: " + os_error_text(file.error) + ".");
        case ReadOutcome::Read: break;
    }
    if (!is_valid_utf8(file.bytes))
        return invalid_error("The conversation could not be read: stream did not contain valid UTF-8.");
    auto doc = parse_conversation_text(file.bytes);
    if (!doc) return invalid_error("The conversation is not readable: " + failure_text(doc.error()) + ".");
    return std::optional<ConversationDocument>{std::move(doc).value()};
}

Result<void> delete_conversation(const fs::path& chat_dir, const std::string& id) {
    const std::string removed = "The conversation could not be removed: ";
    std::string name = conversation_file_name(id);
    auto first = holder_of(chat_dir, name, removed);
    if (!first) return first.error();
    if (first->kind == Holder::Conversation && first->id != id) {
        // Never remove another conversation: only the id's second file, when it exists.
        name = conversation_second_name(id);
        auto second = holder_of(chat_dir, name, removed);
        if (!second) return second.error();
        if (second->kind == Holder::Absent || (second->kind == Holder::Conversation && second->id != id)) return {};
    } else if (first->kind == Holder::Absent) {
        name = conversation_second_name(id);
        auto second = holder_of(chat_dir, name, removed);
        if (!second) return second.error();
        // With no first file, the second is removed only when it reads as this id's conversation.
        // Otherwise nothing is removed and the call still succeeds.
        if (second->kind != Holder::Conversation || second->id != id) return {};
    }
    // A file that disappeared since the check counts as removed.
    if (::unlink((chat_dir / name).c_str()) != 0 && errno != ENOENT)
        return invalid_error(removed + os_error_text(errno) + ".");
    return {};
}

void forget_conversation_rows_for_tests() {
    std::lock_guard lock(memory().mu);
    memory().folders.clear();
}

}  // namespace marlix
