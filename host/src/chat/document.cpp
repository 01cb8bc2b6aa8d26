// The strict reader and the pretty writer of conversation documents.
//
// The reader is one SAX handler for stored text and for an already parsed argument (which is walked into
// the same handler), so both refuse the same documents. It checks while it reads: members the record does
// not know are skipped without being built, and the list's reading keeps nothing of a message but its count.
#include "chat/records.hpp"

#include <array>
#include <limits>

namespace marlix {

namespace {

using ordered_json = nlohmann::ordered_json;

// The place in the record that the next value belongs to. The Doc and Msg groups must keep the
// order of kDocKeys and kMsgKeys, because own_key adds a key's index to the group's first slot and
// name_of subtracts it again: "createdAt" has index 3, and MsgId plus 3 is MsgCreatedAt.
enum class Slot {
    Skip,
    // document
    DocId,
    DocTitle,
    DocMessages,
    DocUpdatedAt,
    // message
    MsgId,
    MsgRole,
    MsgContent,
    MsgCreatedAt,
    MsgAnyCodeProposals,
    MsgAnyTreeProposals,
    MsgAnySlices,
    MsgAnyCodeBlocks,
    MsgInputTokens,
    MsgOutputTokens,
    MsgNotice,
    // an element of "messages"
    Message,
};

constexpr std::array<const char*, 4> kDocKeys = {"id", "title", "messages", "updatedAt"};
// The first four are required, which close() checks by index, so a new optional key belongs after
// them. An index is also a bit number in Frame::seen, which has room for 32.
constexpr std::array<const char*, 11> kMsgKeys = {
    "id",     "role",       "content",     "createdAt",    "codeProposals", "treeProposals",
    "slices", "codeBlocks", "inputTokens", "outputTokens", "notice"};

// Doc and Message match their keys against a table, Messages is the list between them, Skip
// swallows a subtree, and Build copies a free-form one into a json value.
enum class FrameKind { Doc, Messages, Message, Skip, Build };

struct Frame {
    FrameKind kind;
    std::uint32_t seen = 0;   // own members named so far (Doc, Message)
    Slot slot = Slot::Skip;   // the slot of the value that follows the pending key
    // The pointer stays valid while the frame is open: the parent container, or the list of
    // messages, grows again only after this frame has closed.
    json* target = nullptr;   // Build: the container being filled
    std::string pending_key;  // Build objects
};

Frame make_frame(FrameKind kind, json* target = nullptr) {
    Frame f{};
    f.kind = kind;
    f.target = target;
    return f;
}

// Takes events from the parser or from feed() and keeps a stack with one frame for each open
// container. A key sets the slot in the top frame, and the value or container that follows is
// checked against that slot. A handler that answers false stops the walk, with the reason in
// `error`. One reader serves one document, since nothing resets its state.
class Reader {
public:
    // `doc` null: only the summary is kept.
    Reader(ConversationDocument* doc, ChatSummary* summary) : doc_(doc), summary_(summary) {}

    std::string error;

    // Scalars are wrapped as json so that one switch in scalar() can check them and a fault can
    // describe the value found.
    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool v) { return scalar(json(v)); }
    bool number_integer(json::number_integer_t v) { return scalar(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return scalar(json(v)); }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool string(json::string_t& v) {
        if (!frames_.empty() && (frames_.back().kind == FrameKind::Skip)) return true;
        Slot slot = current_slot();
        switch (slot) {
            case Slot::DocId: return take_text(v, doc_ ? &doc_->id : &summary_->id);
            case Slot::DocTitle: return take_text(v, doc_ ? &doc_->title : &summary_->title);
            // msg() needs a document, so without one it must not be evaluated; the text is then
            // accepted and dropped.
            case Slot::MsgId: return take_text(v, doc_ ? &msg().id : nullptr);
            case Slot::MsgRole: return take_text(v, doc_ ? &msg().role : nullptr);
            case Slot::MsgContent: return take_text(v, doc_ ? &msg().content : nullptr);
            case Slot::MsgNotice:
                if (doc_) msg().notice = std::move(v);
                return true;
            // Strings inside a Build frame arrive here, as that frame's own slot stays Skip, and
            // scalar() places them. A string where a number or a list is due also goes there and
            // is refused.
            default: return scalar(json(std::move(v)));
        }
    }

    bool key(json::string_t& k) {
        Frame& top = frames_.back();
        switch (top.kind) {
            case FrameKind::Doc: return own_key(top, k, kDocKeys.data(), kDocKeys.size(), Slot::DocId, "");
            case FrameKind::Message: return own_key(top, k, kMsgKeys.data(), kMsgKeys.size(), Slot::MsgId, where());
            case FrameKind::Build: top.pending_key = std::move(k); return true;
            // Keys in a skipped subtree are ignored, so a repeated one there is no fault.
            default: return true;
        }
    }

    bool start_object(std::size_t) {
        // 128 open containers are accepted and the 129th is refused. Skipped ones count as well,
        // and the limit also bounds the recursion of feed(), which calls this before it descends.
        if (frames_.size() >= kMaxDepth) return fail("recursion limit exceeded");
        if (frames_.empty()) {
            frames_.push_back(make_frame(FrameKind::Doc));
            return true;
        }
        Frame& top = frames_.back();
        if (top.kind == FrameKind::Skip) return push(make_frame(FrameKind::Skip));
        // The empty object is put into its parent first and then filled where it stands, so
        // closing the frame has nothing left to attach.
        if (top.kind == FrameKind::Build) return push(make_frame(FrameKind::Build, place(top, json::object())));
        Slot slot = current_slot();
        if (slot == Slot::Message) {
            // Counted before its members are read, so the first message is "message 1" in a
            // fault's text.
            ++message_count_;
            if (doc_) doc_->messages.emplace_back();
            return push(make_frame(FrameKind::Message));
        }
        if (is_any(slot)) {
            if (!doc_) return push(make_frame(FrameKind::Skip));
            std::optional<json>& member = any_member(slot);
            member = json::object();
            return push(make_frame(FrameKind::Build, &*member));
        }
        if (slot == Slot::Skip) return push(make_frame(FrameKind::Skip));
        return type_fault(json::object(), slot);
    }

    bool start_array(std::size_t) {
        if (frames_.size() >= kMaxDepth) return fail("recursion limit exceeded");
        if (frames_.empty()) return type_fault(json::array(), Slot::Skip, "struct ConversationDocument");
        Frame& top = frames_.back();
        if (top.kind == FrameKind::Skip) return push(make_frame(FrameKind::Skip));
        if (top.kind == FrameKind::Build) return push(make_frame(FrameKind::Build, place(top, json::array())));
        Slot slot = current_slot();
        if (slot == Slot::DocMessages) return push(make_frame(FrameKind::Messages));
        if (is_any(slot)) {
            if (!doc_) return push(make_frame(FrameKind::Skip));
            std::optional<json>& member = any_member(slot);
            member = json::array();
            return push(make_frame(FrameKind::Build, &*member));
        }
        if (slot == Slot::Skip) return push(make_frame(FrameKind::Skip));
        // An array directly inside "messages" ends here too, because a message must be an object.
        return type_fault(json::array(), slot);
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        if (!error.empty()) return false;  // a fault of ours stopped the parser
        error = ex.what();
        // The library's tag ("[json.exception.parse_error.101] ") says nothing to a reader; its text names
        // the line and the column.
        if (auto end = error.find("] "); error.rfind("[json.exception.", 0) == 0 && end != std::string::npos)
            error.erase(0, end + 2);
        return false;
    }

    bool finished() const { return done_; }

private:
    static constexpr std::size_t kMaxDepth = 128;

    static bool is_any(Slot s) {
        return s == Slot::MsgAnyCodeProposals || s == Slot::MsgAnyTreeProposals || s == Slot::MsgAnySlices ||
               s == Slot::MsgAnyCodeBlocks;
    }

    ChatMessageRecord& msg() { return doc_->messages.back(); }

    // Call it only with a document present and a slot that passes is_any: the default branch would
    // take another slot for code_blocks.
    std::optional<json>& any_member(Slot s) {
        switch (s) {
            case Slot::MsgAnyCodeProposals: return msg().code_proposals;
            case Slot::MsgAnyTreeProposals: return msg().tree_proposals;
            case Slot::MsgAnySlices: return msg().slices;
            default: return msg().code_blocks;
        }
    }

    // Where in the document the current message is, for the fault's text.
    std::string where() const { return " in message " + std::to_string(message_count_); }

    // Keeps the first reason and answers false, so a handler can return the call directly and stop
    // the walk.
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    bool push(Frame f) {
        frames_.push_back(std::move(f));
        return true;
    }

    Slot current_slot() const {
        if (frames_.empty()) return Slot::Skip;
        const Frame& top = frames_.back();
        // List elements have no key, so the kind of the frame decides here and its slot is not
        // consulted.
        if (top.kind == FrameKind::Messages) return Slot::Message;
        return top.slot;
    }

    bool own_key(Frame& top, const std::string& k, const char* const* keys, std::size_t n, Slot first,
                 const std::string& at) {
        for (std::size_t i = 0; i < n; ++i) {
            if (k != keys[i]) continue;
            // Bit i stands for keys[i]: the first "role" sets bit 1, and a second one finds it set
            // and is refused.
            if (top.seen & (1u << i)) return fail("duplicate field `" + k + "`" + at);
            top.seen |= 1u << i;
            top.slot = Slot(int(first) + int(i));
            return true;
        }
        // The slot must be cleared for an unknown key, or its value would be stored under the key
        // before it.
        top.slot = Slot::Skip;
        return true;
    }

    // Adds a value to the container being built, at the end of an array or under the pending key
    // of an object, and returns its address so that a nested container can be filled there.
    json* place(Frame& top, json value) {
        if (top.target->is_array()) {
            top.target->push_back(std::move(value));
            return &top.target->back();
        }
        json& slot = (*top.target)[top.pending_key];
        slot = std::move(value);  // a repeated key: the later value wins
        return &slot;
    }

    static const char* expected_of(Slot s) {
        switch (s) {
            case Slot::DocUpdatedAt:
            case Slot::MsgCreatedAt: return "i64";
            case Slot::MsgInputTokens:
            case Slot::MsgOutputTokens: return "u32";
            case Slot::DocMessages: return "a sequence";
            case Slot::Message: return "struct ChatMessageRecord";
            // Covers id, title, role, content and notice. The free-form slots accept each type and
            // raise no type fault.
            default: return "a string";
        }
    }

    static const char* name_of(Slot s) {
        if (s >= Slot::DocId && s <= Slot::DocUpdatedAt) return kDocKeys[int(s) - int(Slot::DocId)];
        if (s >= Slot::MsgId && s <= Slot::MsgNotice) return kMsgKeys[int(s) - int(Slot::MsgId)];
        return "";
    }

    // Reports a value of the wrong type and where it stood: a number as the title adds " at
    // `title`", and one as the role of the third message adds " at `role` in message 3".
    // Slot::Skip adds no place, which suits a fault at the root.
    bool type_fault(const json& found, Slot s, const char* expected = nullptr) {
        std::string at;
        if (s == Slot::Message)
            at = " in `messages`";
        else if (s >= Slot::MsgId && s <= Slot::MsgNotice)
            at = " at `" + std::string(name_of(s)) + "`" + where();
        else if (s != Slot::Skip)
            at = " at `" + std::string(name_of(s)) + "`";
        return fail(invalid_type(found, expected ? expected : expected_of(s)) + at);
    }

    // For a number whose slot takes numbers but not this one, such as a fraction or one out of
    // range.
    bool value_fault(const json& found, Slot s) {
        std::string at = " at `" + std::string(name_of(s)) + "`";
        if (s >= Slot::MsgId) at += where();
        return fail(invalid_value(found, expected_of(s)) + at);
    }

    bool take_text(json::string_t& v, std::string* into) {
        if (into) *into = std::move(v);
        return true;
    }

    bool scalar(json v) {
        if (frames_.empty()) return type_fault(v, Slot::Skip, "struct ConversationDocument");
        Frame& top = frames_.back();
        if (top.kind == FrameKind::Skip) return true;
        if (top.kind == FrameKind::Build) {
            place(top, std::move(v));
            return true;
        }
        Slot slot = current_slot();
        switch (slot) {
            case Slot::Skip: return true;
            case Slot::DocUpdatedAt:
            case Slot::MsgCreatedAt: {
                std::int64_t n = 0;
                if (!as_i64(v, slot, n)) return false;
                if (slot == Slot::DocUpdatedAt)
                    (doc_ ? doc_->updated_at : summary_->updated_at) = n;
                else if (doc_)
                    msg().created_at = n;
                return true;
            }
            case Slot::MsgInputTokens:
            case Slot::MsgOutputTokens: {
                // A null count is the same as an absent one: the optional stays unset.
                if (v.is_null()) return true;
                // is_number_integer() is true for unsigned values too, hence the extra test. Text
                // such as 5 arrives as unsigned and passes by; -5 and 5.0 come in here and are
                // value faults, while a signed 5 from a parsed argument is let through.
                if (v.is_number_float() || (v.is_number_integer() && !v.is_number_unsigned())) {
                    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
                        // a non-negative signed integer (from a parsed argument)
                    } else {
                        return v.is_number() ? value_fault(v, slot) : type_fault(v, slot);
                    }
                } else if (!v.is_number_unsigned()) {
                    return type_fault(v, slot);
                }
                std::uint64_t n =
                    v.is_number_unsigned() ? v.get<std::uint64_t>() : std::uint64_t(v.get<std::int64_t>());
                // 4294967295 is the largest count accepted; 4294967296 is refused rather than cut
                // down to 0.
                if (n > std::numeric_limits<std::uint32_t>::max()) return value_fault(v, slot);
                if (doc_) (slot == Slot::MsgInputTokens ? msg().input_tokens : msg().output_tokens) = std::uint32_t(n);
                return true;
            }
            case Slot::MsgNotice:
                // A notice given as a string was taken in string(), so null is the one other value
                // allowed.
                if (v.is_null()) return true;
                return type_fault(v, slot);
            case Slot::MsgAnyCodeProposals:
            case Slot::MsgAnyTreeProposals:
            case Slot::MsgAnySlices:
            case Slot::MsgAnyCodeBlocks:
                // Null leaves the member unset, so it is left out when the document is written
                // again.
                if (doc_ && !v.is_null()) any_member(slot) = std::move(v);
                return true;
            default: return type_fault(v, slot);
        }
    }

    bool as_i64(const json& v, Slot slot, std::int64_t& out) {
        // The unsigned test has to come first, as is_number_integer() holds for both kinds.
        // 9223372036854775807 still fits; one more would turn negative in the cast, so it is a
        // value fault.
        if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return value_fault(v, slot);
            out = std::int64_t(v.get<std::uint64_t>());
            return true;
        }
        if (v.is_number_integer()) {
            out = v.get<std::int64_t>();
            return true;
        }
        // A fraction, an exponent, or a number past the 64-bit range (the parser keeps those as floating point).
        if (v.is_number_float()) return value_fault(v, slot);
        return type_fault(v, slot);
    }

    // Pops the finished frame. Members may come in any order, so a missing one can be known only
    // now: a document whose `seen` is binary 1011 lacks bit 2, "messages".
    bool close() {
        Frame top = std::move(frames_.back());
        frames_.pop_back();
        if (top.kind == FrameKind::Doc) {
            for (std::size_t i = 0; i < kDocKeys.size(); ++i)
                if (!(top.seen & (1u << i))) return fail(missing_field(kDocKeys[i]));
            // Set when the outer object closes complete; callers need it to tell a whole document
            // from a walk that ended early.
            done_ = true;
        } else if (top.kind == FrameKind::Message) {
            // where() still names this message, since the count rises only when the next one
            // starts.
            for (std::size_t i = 0; i < 4; ++i)
                if (!(top.seen & (1u << i))) return fail(missing_field(kMsgKeys[i]) + where());
        }
        return true;
    }

    ConversationDocument* doc_;
    ChatSummary* summary_;
    std::vector<Frame> frames_;
    std::size_t message_count_ = 0;
    bool done_ = false;

public:
    std::size_t message_count() const { return message_count_; }
};

// Walks a parsed value into the reader as the parser would have.
bool feed(const json& v, Reader& r) {
    // A parsed object holds a key once and yields its keys in sorted order. The duplicate check
    // therefore matters for text alone, and of several faults the one met first can differ from
    // the one met in the text.
    switch (v.type()) {
        case json::value_t::object: {
            if (!r.start_object(v.size())) return false;
            for (auto it = v.begin(); it != v.end(); ++it) {
                // Handlers take a mutable string and may move from it, so keys and strings are
                // copied and the caller's value stays whole.
                json::string_t k = it.key();
                if (!r.key(k) || !feed(it.value(), r)) return false;
            }
            return r.end_object();
        }
        case json::value_t::array:
            if (!r.start_array(v.size())) return false;
            for (const auto& item : v)
                if (!feed(item, r)) return false;
            return r.end_array();
        case json::value_t::string: {
            json::string_t s = v.get<std::string>();
            return r.string(s);
        }
        case json::value_t::boolean: return r.boolean(v.get<bool>());
        case json::value_t::number_integer: return r.number_integer(v.get<std::int64_t>());
        case json::value_t::number_unsigned: return r.number_unsigned(v.get<std::uint64_t>());
        case json::value_t::number_float: return r.number_float(v.get<double>(), "");
        case json::value_t::null: return r.null();
        // A binary or discarded value stops the walk with `error` still empty, so read() supplies
        // its own general wording.
        default: return false;
    }
}

// Runs the parser over the text with a fresh reader. Success needs all three: the parser accepted
// the text, no fault was recorded and the outer object closed. A syntax fault arrives through
// parse_error, so it is reported in the same way as a fault in the record.
Result<void> parse_into(std::string_view text, Reader& reader) {
    const char* begin = text.data();
    bool ok = json::sax_parse(begin, begin + text.size(), &reader);
    if (!ok || !reader.error.empty() || !reader.finished())
        return AppError::json(!reader.error.empty() ? reader.error : "the text is not a conversation");
    return {};
}

// json keeps object keys in byte order; the ordered copy keeps that order.
ordered_json ordered_any(const json& v) {
    if (v.is_object()) {
        ordered_json out = ordered_json::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = ordered_any(it.value());
        return out;
    }
    if (v.is_array()) {
        ordered_json out = ordered_json::array();
        for (const auto& item : v) out.push_back(ordered_any(item));
        return out;
    }
    if (v.is_string()) return ordered_json(v.get<std::string>());
    if (v.is_boolean()) return ordered_json(v.get<bool>());
    // Tested before the signed case, which would also match and turn a value above the signed
    // 64-bit range negative.
    if (v.is_number_unsigned()) return ordered_json(v.get<std::uint64_t>());
    if (v.is_number_integer()) return ordered_json(v.get<std::int64_t>());
    if (v.is_number_float()) return ordered_json(v.get<double>());
    return ordered_json(nullptr);
}

// Lays the record out for writing: members appear in the order they are assigned here, and an
// unset optional is left out instead of being written as null.
ordered_json to_ordered(const ConversationDocument& doc) {
    ordered_json messages = ordered_json::array();
    for (const auto& m : doc.messages) {
        ordered_json j = ordered_json::object();
        j["id"] = m.id;
        j["role"] = m.role;
        j["content"] = m.content;
        j["createdAt"] = m.created_at;
        if (m.code_proposals) j["codeProposals"] = ordered_any(*m.code_proposals);
        if (m.tree_proposals) j["treeProposals"] = ordered_any(*m.tree_proposals);
        if (m.slices) j["slices"] = ordered_any(*m.slices);
        if (m.code_blocks) j["codeBlocks"] = ordered_any(*m.code_blocks);
        if (m.input_tokens) j["inputTokens"] = *m.input_tokens;
        if (m.output_tokens) j["outputTokens"] = *m.output_tokens;
        if (m.notice) j["notice"] = *m.notice;
        messages.push_back(std::move(j));
    }
    ordered_json j = ordered_json::object();
    j["id"] = doc.id;
    j["title"] = doc.title;
    j["messages"] = std::move(messages);
    j["updatedAt"] = doc.updated_at;
    return j;
}

}  // namespace

void ConversationDocument::read(const JsonReader& r, ConversationDocument& out) {
    const json* value = r.required();
    if (!value) return;
    // The reader appends messages and leaves absent optionals alone, so old contents of `out`
    // would otherwise mix with the new.
    out = ConversationDocument{};
    ChatSummary summary;
    Reader reader(&out, &summary);
    if (!value->is_object()) {
        r.fail(invalid_type(*value, "struct ConversationDocument"));
        return;
    }
    // After a fault `out` may be partly filled, so the caller must go by what r.fail recorded.
    if (!feed(*value, reader) || !reader.error.empty() || !reader.finished())
        r.fail(reader.error.empty() ? "the value is not a conversation" : reader.error);
}

Result<ConversationDocument> parse_conversation_text(std::string_view text) {
    ConversationDocument out;
    ChatSummary summary;
    Reader reader(&out, &summary);
    if (auto parsed = parse_into(text, reader); !parsed) return parsed.error();
    return out;
}

Result<ChatSummary> parse_conversation_summary(std::string_view text) {
    ChatSummary out;
    // The null document selects the summary: id, title and time go to `out`, while messages pass
    // the same checks and are then dropped.
    Reader reader(nullptr, &out);
    if (auto parsed = parse_into(text, reader); !parsed) return parsed.error();
    out.message_count = reader.message_count();
    return out;
}

std::string write_conversation_text(const ConversationDocument& doc) {
    // Indents by two spaces and keeps non-ASCII characters as they are. Bytes that are not valid
    // UTF-8 become U+FFFD; the library's default would throw on them.
    return to_ordered(doc).dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

// Goes through the written text, so the value matches what a reader of that text would get,
// replaced bytes included, at the cost of a full write and parse.
json conversation_to_json(const ConversationDocument& doc) { return json::parse(write_conversation_text(doc)); }

json summary_to_json(const ChatSummary& row) {
    return json{
        {"id", row.id}, {"title", row.title}, {"messageCount", row.message_count}, {"updatedAt", row.updated_at}};
}

}  // namespace marlix
