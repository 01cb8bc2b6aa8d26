// Parity of the host with the command contract (contract/commands.json), the file the interface's COMMANDS and
// argument types are generated from too (its side: src/ipc/contract.test.ts). The dispatcher's table is the
// file's current form: every command in order, its kind, and its keys with their types and records.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/dispatcher.hpp"
#include "source_root.hpp"

namespace marlix {
namespace {

std::string kind_name(CommandKind k) {
    switch (k) {
        case CommandKind::S: return "S";
        case CommandKind::A: return "A";
        case CommandKind::B: return "B";
        case CommandKind::L: return "L";
    }
    return "?";
}

std::string type_name(ArgType t) {
    switch (t) {
        case ArgType::Text: return "Text";
        case ArgType::TextOrNull: return "TextOrNull";
        case ArgType::Boolean: return "Boolean";
        case ArgType::Integer: return "Integer";
        case ArgType::Port: return "Port";
        case ArgType::UnsignedOrNull: return "UnsignedOrNull";
        case ArgType::Texts: return "Texts";
        case ArgType::TextsOrNull: return "TextsOrNull";
        case ArgType::Record: return "Record";
        case ArgType::RecordList: return "RecordList";
        case ArgType::RecordListOrNull: return "RecordListOrNull";
    }
    return "?";
}

TEST(CommandContract, TheDispatcherTableIsTheContractFile) {
    std::ifstream in(std::string(MARLIX_SOURCE_ROOT) + "/contract/commands.json");
    ASSERT_TRUE(in) << "contract/commands.json is not readable";
    const json file = json::parse(in);
    const json& commands = file.at("commands");
    const auto& table = command_table();
    ASSERT_EQ(table.size(), commands.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const json& want = commands[i];
        const CommandInfo& got = table[i];
        EXPECT_EQ(got.name, want.at("name").get<std::string>()) << "command " << i;
        EXPECT_EQ(kind_name(got.kind), want.at("kind").get<std::string>()) << got.name;
        json args = json::array();
        for (const ArgSpec& a : got.args) {
            json row = {std::string(a.key), type_name(a.type)};
            if (!a.record.empty()) row.push_back(std::string(a.record));
            args.push_back(row);
        }
        EXPECT_EQ(args, want.at("args")) << got.name;
    }
}

}  // namespace
}  // namespace marlix
