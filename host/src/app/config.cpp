/*
 * Gathers the facts fixed at build time into one GeneratedContext and merges script hashes into a
 * policy text. The context carries policy and hashes separately; policy_with_script_hashes joins
 * them.
 */
#include "app/config.hpp"

#include "platform/embedded_assets.hpp"

namespace marlix {

const ProductFacts& product_facts() {
    static const ProductFacts facts;
    return facts;
}

Result<GeneratedContext> build_generated_context() {
    GeneratedContext ctx;
    ctx.facts = product_facts();
    ctx.csp = kContentSecurityPolicy;
    for (auto h : embedded_script_hashes()) ctx.script_hashes.emplace_back(h);
    if (!kReleaseBuild) ctx.dev_url = kDevServerUrl;
    if (kReleaseBuild && !find_embedded_asset("/index.html"))
        return AppError::storage("the embedded interface has no /index.html");
    return ctx;
}

std::string policy_with_script_hashes(const std::string& csp, const std::vector<std::string>& hashes) {
    if (hashes.empty()) return csp;
    std::string extra;
    for (const auto& h : hashes) extra += " " + h;
    const std::string directive = "script-src";
    size_t pos = 0;
    while ((pos = csp.find(directive, pos)) != std::string::npos) {
        bool starts = pos == 0 || csp[pos - 1] == ' ' || csp[pos - 1] == ';';
        // The space keeps "script-src-elem" from passing for script-src. The hashes go in before
        // the directive's semicolon, or at the end of the policy if it is the last; without such a
        // directive a new one is appended.
        bool whole = pos + directive.size() < csp.size() && csp[pos + directive.size()] == ' ';
        if (starts && whole) {
            size_t end = csp.find(';', pos);
            if (end == std::string::npos) end = csp.size();
            return csp.substr(0, end) + extra + csp.substr(end);
        }
        pos += directive.size();
    }
    return csp + "; script-src 'self'" + extra;
}

}  // namespace marlix
