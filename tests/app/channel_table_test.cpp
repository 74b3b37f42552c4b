#include <gtest/gtest.h>

#include <set>

#include "app/pelio_config.h"
#include "core/shell/radio_config.h"

namespace pelio {
namespace {

using Category = PelioChannel::ChannelCategory;
static_assert(kestrum::RadioAppConfig<PelioConfig>);

struct Row {
    const char* id;
    const char* name;
    const char* color;
    Category category;
    const char* url;
};

TEST(ChannelTable, HoldsTheBroadcastersTwentyFiveChannels) {
    using enum Category;
    const Row expected[] = {
        {"radiozurnal", "Radiožurnál", "ED2E38", national, "https://rozhlas.stream/radiozurnal.mp3"},
        {"dvojka", "Dvojka", "85248F", national, "https://rozhlas.stream/dvojka.mp3"},
        {"vltava", "Vltava", "00B8E0", national, "https://rozhlas.stream/vltava.mp3"},
        {"plus", "Plus", "DE7008", national, "https://rozhlas.stream/plus.mp3"},
        {"radiozurnal-sport", "Radiožurnál Sport", "ED2E38", specialty, "https://rozhlas.stream/radiozurnal_sport.mp3"},
        {"radiowave", "Radio Wave", "CDA200", specialty, "https://rozhlas.stream/radio_wave.mp3"},
        {"radiojunior", "Rádio Junior", "000F37", specialty, "https://rozhlas.stream/radio_junior.mp3"},
        {"d-dur", "D-dur", "AB035C", specialty, "https://rozhlas.stream/ddur.mp3"},
        {"jazz", "Jazz", "00809E", specialty, "https://rozhlas.stream/jazz.mp3"},
        {"pohoda", "Pohoda", "000F37", specialty, "https://rozhlas.stream/pohoda.mp3"},
        {"pelio7", "Radio Prague Int.", "000F37", specialty, "https://rozhlas.stream/radio_prague_int.mp3"},
        {"brno", "Brno", "00AB96", regional, "https://rozhlas.stream/brno.mp3"},
        {"cb", "České Budějovice", "00AB96", regional, "https://rozhlas.stream/ceske_budejovice.mp3"},
        {"hradec", "Hradec Králové", "00AB96", regional, "https://rozhlas.stream/hradec_kralove.mp3"},
        {"kv", "Karlovy Vary", "00AB96", regional, "https://rozhlas.stream/karlovy_vary.mp3"},
        {"liberec", "Liberec", "00AB96", regional, "https://rozhlas.stream/liberec.mp3"},
        {"olomouc", "Olomouc", "00AB96", regional, "https://rozhlas.stream/olomouc.mp3"},
        {"ostrava", "Ostrava", "00AB96", regional, "https://rozhlas.stream/ostrava.mp3"},
        {"pardubice", "Pardubice", "00AB96", regional, "https://rozhlas.stream/pardubice.mp3"},
        {"plzen", "Plzeň", "00AB96", regional, "https://rozhlas.stream/plzen.mp3"},
        {"regina", "Rádio Praha", "00AB96", regional, "https://rozhlas.stream/radio_dab_praha.mp3"},
        {"strednicechy", "Střední Čechy", "00AB96", regional, "https://rozhlas.stream/region.mp3"},
        {"sever", "Sever", "00AB96", regional, "https://rozhlas.stream/sever.mp3"},
        {"vysocina", "Vysočina", "00AB96", regional, "https://rozhlas.stream/vysocina.mp3"},
        {"zlin", "Zlín", "00AB96", regional, "https://rozhlas.stream/zlin.mp3"},
    };
    PelioConfig config;
    auto channels = config.loadChannels();
    ASSERT_EQ(channels.size(), std::size(expected));
    for (std::size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(channels[i].id, expected[i].id);
        EXPECT_EQ(channels[i].name, expected[i].name);
        EXPECT_EQ(channels[i].color, expected[i].color);
        EXPECT_EQ(channels[i].category, expected[i].category);
        EXPECT_EQ(channels[i].streamURL(), expected[i].url);
        EXPECT_EQ(kestrum::resolveStreamURL(config, channels[i]), expected[i].url);
        EXPECT_TRUE(kestrum::supportsSeek(channels[i]));
    }
    EXPECT_EQ(config.loadChannels().size(), 25u) << "every load returns the same table";
    EXPECT_EQ(config.appName, "Pelio Menu");
    EXPECT_EQ(config.broadcasterName, "Český rozhlas");
    EXPECT_EQ(config.flagEmoji, "\xF0\x9F\x87\xA8\xF0\x9F\x87\xBF");
}

std::vector<std::vector<std::string>> sectionIds(const std::vector<kestrum::MenuSection<PelioChannel>>& sections,
                                                 std::vector<std::optional<std::string>>* titles) {
    std::vector<std::vector<std::string>> ids;
    for (const auto& section : sections) {
        titles->push_back(section.title);
        ids.emplace_back();
        for (const auto& channel : section.channels) ids.back().push_back(channel.id);
    }
    return ids;
}

TEST(MenuSections, GroupByCategoryKeepingInputOrder) {
    PelioConfig config;
    auto make = [](const char* id, Category category) { return PelioChannel{id, id, "000000", category, "x.mp3"}; };
    using enum Category;
    struct Case {
        const char* name;
        std::vector<PelioChannel> input;
        std::vector<std::optional<std::string>> titles;
        std::vector<std::vector<std::string>> ids;
    };
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"only regional", {make("r1", regional), make("r2", regional)}, {"regional_stations"}, {{"r1", "r2"}}},
        {"interleaved", {make("A", regional), make("B", national), make("C", regional)},
         {std::nullopt, "regional_stations"}, {{"B"}, {"A", "C"}}},
        {"all three", {make("s", specialty), make("n", national), make("r", regional)},
         {std::nullopt, "specialty_stations", "regional_stations"}, {{"n"}, {"s"}, {"r"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<std::string>> titles;
        // Without a string table installed every title shows its key.
        auto ids = sectionIds(config.menuSections(c.input), &titles);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(ids, c.ids);
    }

    std::vector<std::optional<std::string>> titles;
    auto ids = sectionIds(config.menuSections(config.loadChannels()), &titles);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0].size(), 4u);
    EXPECT_EQ(ids[1].size(), 7u);
    EXPECT_EQ(ids[2].size(), 14u);
    EXPECT_EQ(ids[1].front(), "radiozurnal-sport");
    EXPECT_EQ(ids[2].back(), "zlin");
}

}  // namespace
}  // namespace pelio
