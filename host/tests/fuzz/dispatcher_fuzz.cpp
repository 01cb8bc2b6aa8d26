// Feeds arbitrary command names and JSON arguments to the dispatcher. Nothing may crash, hang or answer twice.
// The process runs with its application data in a scratch folder, an in-memory credential store, no tools on
// PATH and, when it can, in a network namespace of its own, so a body that does run touches nothing real.
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/dispatcher.hpp"
#include "platform/secrets.hpp"
#include "support/test_context.hpp"

namespace {

class MemoryBackend final : public marlix::SecretBackend {
public:
    marlix::Result<std::optional<std::string>> read(const std::string& s, const std::string& a) override {
        auto it = m_.find(s + "\n" + a);
        if (it == m_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    marlix::Result<void> write(const std::string& s, const std::string& a, const std::string& v) override {
        m_[s + "\n" + a] = v;
        return {};
    }
    marlix::Result<void> remove(const std::string& s, const std::string& a) override {
        m_.erase(s + "\n" + a);
        return {};
    }

private:
    std::map<std::string, std::string> m_;
};

marlix::testing_support::TestContext* g_ctx = nullptr;

void setup_once() {
    if (g_ctx) return;
    (void)::unshare(CLONE_NEWNET);  // best effort: no network for bodies that would reach out
    auto scratch = std::filesystem::temp_directory_path() / ("marlix-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    ::setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    ::unsetenv("LOCALAPPDATA");
    ::setenv("PATH", "/nonexistent", 1);
    (void)marlix::replace_secret_backend(std::make_unique<MemoryBackend>());
    g_ctx = new marlix::testing_support::TestContext();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup_once();
    std::string input(reinterpret_cast<const char*>(data), size);
    auto nl = input.find('\n');
    std::string name = input.substr(0, nl);
    std::string rest = nl == std::string::npos ? "" : input.substr(nl + 1);
    // Small inputs often name a command by its index, so the fuzzer reaches real argument readers quickly.
    if (!name.empty() && name.size() <= 2 && std::isdigit(static_cast<unsigned char>(name[0]))) {
        const auto& table = marlix::command_table();
        name = std::string(table[std::stoul(name) % table.size()].name);
    }
    nlohmann::json args = nlohmann::json::parse(rest, nullptr, false);
    if (args.is_discarded()) args = rest;

    int answers = 0;
    bool handled = marlix::dispatch_command(*g_ctx, name, args, [&answers](marlix::Answer a) {
        ++answers;
        if (!a.ok && !a.value.is_string()) std::abort();  // a rejection is always a text
    });
    if (handled) {
        g_ctx->run_main_until([&] { return answers > 0; }, std::chrono::seconds(20));
        if (answers != 1) std::abort();
    }
    return 0;
}
