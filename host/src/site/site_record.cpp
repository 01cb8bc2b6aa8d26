#include "site/site_record.hpp"

#include <set>
#include <utility>

namespace marlix {

namespace {

// Where a value sits in the site record, so that a repeated known key of a record can be refused.
enum class Slot { None, Site, PagesList, PageMeta, PageHead, TokensList, Token, ThemesList, Theme };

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

Slot slot_of_item(Slot list) {
    switch (list) {
        case Slot::PagesList: return Slot::PageMeta;
        case Slot::TokensList: return Slot::Token;
        case Slot::ThemesList: return Slot::Theme;
        default: return Slot::None;
    }
}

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
    explicit DomBuilder(bool site_record) : site_record_(site_record) {}

    json root;
    std::string error;
    std::optional<std::string> duplicate;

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
        Frame& top = frames_.back();
        if (site_record_ && is_known_key(top.slot, k) && !top.keys.insert(k).second && !duplicate)
            duplicate = "duplicate field `" + k + "`";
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
    struct Frame {
        json* value;
        Slot slot;
        std::set<std::string> keys;
        std::string pending_key;
    };

    json* place(Slot& slot) {
        if (frames_.empty()) {
            slot = site_record_ ? Slot::Site : Slot::None;
            return &root;
        }
        Frame& top = frames_.back();
        if (top.value->is_array()) {
            top.value->push_back(nullptr);
            slot = slot_of_item(top.slot);
            return &top.value->back();
        }
        slot = slot_under_key(top.slot, top.pending_key);
        return &(*top.value)[top.pending_key];
    }
    bool put(json v) {
        Slot ignored;
        *place(ignored) = std::move(v);
        return true;
    }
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

bool parse_with(std::string_view text, DomBuilder& builder, std::string& why) {
    const char* begin = text.data();
    if (!json::sax_parse(begin, begin + text.size(), &builder) || !builder.error.empty()) {
        why = builder.error.empty() ? "the text could not be parsed" : builder.error;
        return false;
    }
    return true;
}

bool read_required_list(const json& obj, const char* key, const json*& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        why = missing_field(key);
        return false;
    }
    if (!it->is_array()) {
        why = invalid_type(*it, "a sequence");
        return false;
    }
    out = &*it;
    return true;
}

bool read_head(const json& v, PageHeadRecord& out, std::string& why) {
    if (!expect_object(v, "PageHeadRecord", why)) return false;
    return read_optional_string_field(v, "title", out.title, why) &&
           read_optional_string_field(v, "description", out.description, why) &&
           read_optional_string_field(v, "socialImage", out.social_image, why) &&
           read_optional_string_field(v, "canonical", out.canonical, why);
}

bool read_page(const json& v, PageMetaRecord& out, std::string& why) {
    if (!expect_object(v, "PageMetaRecord", why)) return false;
    if (!read_string_field(v, "id", out.id, why) || !read_string_field(v, "name", out.name, why) ||
        !read_string_field(v, "fileName", out.file_name, why) ||
        !read_optional_string_field(v, "route", out.route, why) ||
        !read_string_field(v, "createdAt", out.created_at, why) ||
        !read_string_field(v, "updatedAt", out.updated_at, why))
        return false;
    auto head = v.find("head");
    if (head != v.end() && !head->is_null()) {
        PageHeadRecord h;
        if (!read_head(*head, h, why)) return false;
        out.head = std::move(h);
    }
    return true;
}

constexpr TokenKind kKinds[] = {TokenKind::Color,  TokenKind::Length, TokenKind::FontFamily, TokenKind::FontWeight,
                                TokenKind::Number, TokenKind::Radius, TokenKind::Shadow,     TokenKind::Other};

bool read_kind(const json& obj, TokenKind& out, std::string& why) {
    auto it = obj.find("kind");
    if (it == obj.end()) {
        why = missing_field("kind");
        return false;
    }
    if (!it->is_string()) {
        why = invalid_type(*it, "variant identifier");
        return false;
    }
    const std::string& text = it->get_ref<const std::string&>();
    std::string expected;
    for (TokenKind k : kKinds) {
        if (text == token_kind_text(k)) {
            out = k;
            return true;
        }
        expected += std::string(expected.empty() ? "" : ", ") + "`" + token_kind_text(k) + "`";
    }
    why = "unknown variant `" + text + "`, expected one of " + expected;
    return false;
}

bool read_token(const json& v, TokenRecord& out, std::string& why) {
    if (!expect_object(v, "TokenRecord", why)) return false;
    return read_string_field(v, "id", out.id, why) && read_string_field(v, "cssName", out.css_name, why) &&
           read_string_field(v, "name", out.name, why) && read_kind(v, out.kind, why) &&
           read_string_field(v, "value", out.value, why) &&
           read_optional_string_field(v, "description", out.description, why);
}

bool read_tokens(const json& list, std::vector<TokenRecord>& out, std::string& why) {
    for (const auto& item : list) {
        TokenRecord t;
        if (!read_token(item, t, why)) return false;
        out.push_back(std::move(t));
    }
    return true;
}

bool read_theme(const json& v, ThemeRecord& out, std::string& why) {
    if (!expect_object(v, "ThemeRecord", why)) return false;
    const json* tokens = nullptr;
    return read_string_field(v, "id", out.id, why) && read_string_field(v, "name", out.name, why) &&
           read_required_list(v, "tokens", tokens, why) && read_tokens(*tokens, out.tokens, why);
}

}  // namespace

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
    return "other";
}

bool parse_json_text(std::string_view text, json& out, std::string& why) {
    DomBuilder builder(false);
    if (!parse_with(text, builder, why)) return false;
    out = std::move(builder.root);
    return true;
}

bool read_site_record(std::string_view text, SiteRecord& out, std::string& why) {
    DomBuilder builder(true);
    if (!parse_with(text, builder, why)) return false;
    if (builder.duplicate) {
        why = *builder.duplicate;
        return false;
    }
    const json& v = builder.root;
    if (!expect_object(v, "SiteRecord", why)) return false;
    const json* pages = nullptr;
    const json* tokens = nullptr;
    if (!read_i64_field(v, "schemaVersion", out.schema_version, why) || !read_string_field(v, "name", out.name, why) ||
        !read_string_field(v, "homePageId", out.home_page_id, why) || !read_required_list(v, "pages", pages, why))
        return false;
    for (const auto& item : *pages) {
        PageMetaRecord p;
        if (!read_page(item, p, why)) return false;
        out.pages.push_back(std::move(p));
    }
    if (!read_required_list(v, "tokens", tokens, why) || !read_tokens(*tokens, out.tokens, why)) return false;
    if (!read_optional_string_field(v, "defaultThemeId", out.default_theme_id, why)) return false;
    auto themes = v.find("themes");
    if (themes != v.end() && !themes->is_null()) {
        if (!themes->is_array()) {
            why = invalid_type(*themes, "a sequence");
            return false;
        }
        std::vector<ThemeRecord> list;
        for (const auto& item : *themes) {
            ThemeRecord t;
            if (!read_theme(item, t, why)) return false;
            list.push_back(std::move(t));
        }
        out.themes = std::move(list);
    }
    return true;
}

}  // namespace marlix
