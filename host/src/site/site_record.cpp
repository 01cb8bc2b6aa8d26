/*
 * Parses JSON text into a json value and, for a site record, copies the known fields into a
 * SiteRecord. parse_with feeds parser events to a DomBuilder, which grows the value on a stack of
 * open containers; in site-record mode each container also carries a Slot that decides which of
 * its keys may not repeat. read_site_record then walks the finished value through JsonReader and
 * the read_ functions, testing for failure once at the end. A syntax error is therefore answered
 * before a repeated key, and a repeated key before a missing or mistyped field.
 */
#include "site/site_record.hpp"

#include <set>
#include <utility>

namespace marlix {

namespace {

// Where a value sits in the site record, so that a repeated known key of a record can be refused.
enum class Slot { None, Site, PagesList, PageMeta, PageHead, TokensList, Token, ThemesList, Theme };

// Follows one step down from an object. A theme's token is reached as Site, "themes" to
// ThemesList, its item Theme, "tokens" to TokensList, its item Token. Any other key leads to None,
// and everything below None stays None, so repeats in there are not noticed.
Slot slot_under_key(Slot object, const std::string& key) {
    switch (object) {
        case Slot::Site:
            if (key == "pages") return Slot::PagesList;
            if (key == "tokens") return Slot::TokensList;
            if (key == "themes") return Slot::ThemesList;
            return Slot::None;
        case Slot::PageMeta: return key == "head" ? Slot::PageHead : Slot::None;
        case Slot::Theme: return key == "tokens" ? Slot::TokensList : Slot::None;
        default: return Slot::None;
    }
}

// The array counterpart of slot_under_key: the items of a list share one slot, whatever their
// position.
Slot slot_of_item(Slot list) {
    switch (list) {
        case Slot::PagesList: return Slot::PageMeta;
        case Slot::TokensList: return Slot::Token;
        case Slot::ThemesList: return Slot::Theme;
        default: return Slot::None;
    }
}

// These sets match the keys the read_ functions below ask for. A key that is read there but absent
// here could be repeated without an error, its last value winning.
bool is_known_key(Slot object, const std::string& key) {
    static const std::set<std::string> site = {"schemaVersion", "name",   "homePageId",    "pages",
                                               "tokens",        "themes", "defaultThemeId"};
    static const std::set<std::string> page = {"id", "name", "fileName", "route", "createdAt", "updatedAt", "head"};
    static const std::set<std::string> head = {"title", "description", "socialImage", "canonical"};
    static const std::set<std::string> token = {"id", "cssName", "name", "kind", "value", "description"};
    static const std::set<std::string> theme = {"id", "name", "tokens"};
    switch (object) {
        case Slot::Site: return site.count(key) > 0;
        case Slot::PageMeta: return page.count(key) > 0;
        case Slot::PageHead: return head.count(key) > 0;
        case Slot::Token: return token.count(key) > 0;
        case Slot::Theme: return theme.count(key) > 0;
        default: return false;
    }
}

// Builds the value from parser events without exceptions, and notes the first repeated known key.
class DomBuilder {
public:
    // With false, the root gets Slot::None and so does everything under it, which turns the
    // repeated-key check off.
    explicit DomBuilder(bool site_record) : site_record_(site_record) {}

    json root;
    // Empty as long as nothing failed; parse_with also treats a non-empty text as failure.
    std::string error;
    // Noting a repeat does not stop the parse, so a syntax error further on still takes
    // precedence.
    std::optional<std::string> duplicate;

    // The parser calls these functions, down to parse_error, as it meets each element; a false
    // answer stops it.
    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(json::number_integer_t v) { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
    bool string(json::string_t& v) { return put(json(std::move(v))); }
    bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& k) {
        // A key event comes only inside an open object, so there is a frame to look at.
        Frame& top = frames_.back();
        // Only known keys are inserted into the set, so unknown ones may repeat freely, and a
        // later repeat does not replace the first one noted.
        if (site_record_ && is_known_key(top.slot, k) && !top.keys.insert(k).second && !duplicate)
            duplicate = "duplicate field `" + k + "`";
        // Held until the value's own event arrives, when place() uses it to find the member.
        top.pending_key = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = ex.what();
        // The library's own tag ("[json.exception.parse_error.101] ") says nothing to a reader.
        if (auto end = error.find("] "); error.rfind("[json.exception.", 0) == 0 && end != std::string::npos)
            error.erase(0, end + 2);
        return false;
    }

private:
    // One open container. The value pointer leads into the tree under root and stays valid because
    // a parent receives no further element while its child is open, so no growing array moves an
    // open container.
    struct Frame {
        json* value;
        Slot slot;
        std::set<std::string> keys;
        std::string pending_key;
    };

    // Makes room for the next value and returns its address, setting slot to the value's place in
    // the record. With no open container the value is the root itself.
    json* place(Slot& slot) {
        if (frames_.empty()) {
            slot = site_record_ ? Slot::Site : Slot::None;
            return &root;
        }
        Frame& top = frames_.back();
        if (top.value->is_array()) {
            // The null is a placeholder that the caller overwrites through the returned address.
            top.value->push_back(nullptr);
            slot = slot_of_item(top.slot);
            return &top.value->back();
        }
        slot = slot_under_key(top.slot, top.pending_key);
        // operator[] adds a missing member and finds an existing one, so a repeated key has its
        // earlier value overwritten.
        return &(*top.value)[top.pending_key];
    }
    bool put(json v) {
        // A scalar has no children, so its slot is not needed.
        Slot ignored;
        *place(ignored) = std::move(v);
        return true;
    }
    // Checks the depth before placing anything: 128 containers may be open at once and the 129th
    // is refused. The parser reports no error of its own for this refusal, so the text is set
    // here.
    bool open(json container) {
        // The same nesting limit as the usual JSON readers; it also keeps every later walk of the value shallow.
        if (frames_.size() >= kMaxDepth) {
            error = "recursion limit exceeded";
            return false;
        }
        Slot slot;
        json* at = place(slot);
        *at = std::move(container);
        frames_.push_back(Frame{at, slot, {}, {}});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }

    static constexpr size_t kMaxDepth = 128;
    bool site_record_;
    std::vector<Frame> frames_;
};

// Moves the root out of the builder, so a builder serves one parse; its duplicate stays readable
// afterwards.
Result<json> parse_with(std::string_view text, DomBuilder& builder) {
    const char* begin = text.data();
    if (!json::sax_parse(begin, begin + text.size(), &builder) || !builder.error.empty())
        return AppError::json(builder.error.empty() ? "the text could not be parsed" : builder.error);
    return std::move(builder.root);
}

void read_head(const JsonReader& r, PageHeadRecord& out) {
    r.object("PageHeadRecord");
    r.optional_text("title", out.title);
    r.optional_text("description", out.description);
    r.optional_text("socialImage", out.social_image);
    r.optional_text("canonical", out.canonical);
}

void read_page(const JsonReader& r, PageMetaRecord& out) {
    r.object("PageMetaRecord");
    r.text("id", out.id);
    r.text("name", out.name);
    r.text("fileName", out.file_name);
    r.optional_text("route", out.route);
    r.text("createdAt", out.created_at);
    r.text("updatedAt", out.updated_at);
    // Filled in a local and stored only when the key is present, so that a page without a head
    // stays distinct from one whose head has no fields set.
    if (const JsonReader head = r.field("head"); head.present()) {
        PageHeadRecord h;
        read_head(head, h);
        out.head = std::move(h);
    }
}

// The order here is the order in which read_kind lists the accepted texts in its error.
constexpr TokenKind kKinds[] = {TokenKind::Color,  TokenKind::Length, TokenKind::FontFamily, TokenKind::FontWeight,
                                TokenKind::Number, TokenKind::Radius, TokenKind::Shadow,     TokenKind::Other};

// Leaves out untouched unless a kind matches, so a refused token keeps the default
// TokenKind::Other.
void read_kind(const JsonReader& r, TokenKind& out) {
    const json* v = r.required();
    if (!v) return;
    if (!v->is_string()) {
        r.fail(invalid_type(*v, "variant identifier"));
        return;
    }
    const std::string& text = v->get_ref<const std::string&>();
    std::string expected;
    for (TokenKind k : kKinds) {
        if (text == token_kind_text(k)) {
            out = k;
            return;
        }
        // The list grows with each kind that did not match and is complete only when none did;
        // after two misses it reads "`color`, `length`".
        expected += std::string(expected.empty() ? "" : ", ") + "`" + token_kind_text(k) + "`";
    }
    r.fail("unknown variant `" + text + "`, expected one of " + expected);
}

// Serves both the site's own tokens and those inside each theme.
void read_token(const JsonReader& r, TokenRecord& out) {
    r.object("TokenRecord");
    r.text("id", out.id);
    r.text("cssName", out.css_name);
    r.text("name", out.name);
    read_kind(r.field("kind"), out.kind);
    r.text("value", out.value);
    r.optional_text("description", out.description);
}

void read_theme(const JsonReader& r, ThemeRecord& out) {
    r.object("ThemeRecord");
    r.text("id", out.id);
    r.text("name", out.name);
    r.field("tokens").items(out.tokens, read_token);
}

}  // namespace

// read_kind compares stored text with these strings, so they must stay distinct, and changing one
// makes records that use the old text unreadable.
const char* token_kind_text(TokenKind kind) {
    switch (kind) {
        case TokenKind::Color: return "color";
        case TokenKind::Length: return "length";
        case TokenKind::FontFamily: return "font-family";
        case TokenKind::FontWeight: return "font-weight";
        case TokenKind::Number: return "number";
        case TokenKind::Radius: return "radius";
        case TokenKind::Shadow: return "shadow";
        case TokenKind::Other: return "other";
    }
    // Reached only by a value outside the enumerators, since the switch names each of them.
    return "other";
}

// Repeated keys are not refused here, unlike in read_site_record.
Result<json> parse_json_text(std::string_view text) {
    DomBuilder builder(false);
    return parse_with(text, builder);
}

Result<SiteRecord> read_site_record(std::string_view text) {
    DomBuilder builder(true);
    auto parsed = parse_with(text, builder);
    if (!parsed) return parsed.error();
    // The value holds only the last of the repeated entries, so the repeat has to be refused from
    // the builder's note before any field is read.
    if (builder.duplicate) return AppError::json(*builder.duplicate);
    JsonReader r(*parsed);
    SiteRecord out;
    // When a record has several problems, the order of these reads decides which one is reported.
    r.object("SiteRecord");
    r.i64("schemaVersion", out.schema_version);
    r.text("name", out.name);
    r.text("homePageId", out.home_page_id);
    r.field("pages").items(out.pages, read_page);
    r.field("tokens").items(out.tokens, read_token);
    r.optional_text("defaultThemeId", out.default_theme_id);
    if (const JsonReader themes = r.field("themes"); themes.present()) {
        std::vector<ThemeRecord> list;
        // A list whose items failed to read is dropped, leaving themes empty; the test below then
        // answers the error.
        if (themes.items(list, read_theme)) out.themes = std::move(list);
    }
    if (!r) return r.error();
    return out;
}

}  // namespace marlix
