// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pelio_config.h"

namespace pelio {

// Supplies the fixed station list that the menu is built from. The rows are built once, on the
// first call, and later callers share that same vector by reference. Row order matters, because
// menuSections keeps it inside each category, so moving a row moves its menu entry.
const std::vector<PelioChannel>& channelTable() {
    using enum PelioChannel::ChannelCategory;
    // Each row fills PelioChannel by position: id, name, color, category, stream file. The first
    // three and the last are all strings, so the compiler would accept two of them swapped. The
    // stream file is appended directly to the base address, so it has no leading slash.
    static const std::vector<PelioChannel> table = {
        {"radiozurnal", "Radiožurnál", "ED2E38", national, "radiozurnal.mp3"},
        {"dvojka", "Dvojka", "85248F", national, "dvojka.mp3"},
        {"vltava", "Vltava", "00B8E0", national, "vltava.mp3"},
        {"plus", "Plus", "DE7008", national, "plus.mp3"},
        {"radiozurnal-sport", "Radiožurnál Sport", "ED2E38", specialty, "radiozurnal_sport.mp3"},
        {"radiowave", "Radio Wave", "CDA200", specialty, "radio_wave.mp3"},
        {"radiojunior", "Rádio Junior", "000F37", specialty, "radio_junior.mp3"},
        {"d-dur", "D-dur", "AB035C", specialty, "ddur.mp3"},
        {"jazz", "Jazz", "00809E", specialty, "jazz.mp3"},
        {"pohoda", "Pohoda", "000F37", specialty, "pohoda.mp3"},
        {"pelio7", "Radio Prague Int.", "000F37", specialty, "radio_prague_int.mp3"},
        {"brno", "Brno", "00AB96", regional, "brno.mp3"},
        {"cb", "České Budějovice", "00AB96", regional, "ceske_budejovice.mp3"},
        {"hradec", "Hradec Králové", "00AB96", regional, "hradec_kralove.mp3"},
        {"kv", "Karlovy Vary", "00AB96", regional, "karlovy_vary.mp3"},
        {"liberec", "Liberec", "00AB96", regional, "liberec.mp3"},
        {"olomouc", "Olomouc", "00AB96", regional, "olomouc.mp3"},
        {"ostrava", "Ostrava", "00AB96", regional, "ostrava.mp3"},
        {"pardubice", "Pardubice", "00AB96", regional, "pardubice.mp3"},
        {"plzen", "Plzeň", "00AB96", regional, "plzen.mp3"},
        {"regina", "Rádio Praha", "00AB96", regional, "radio_dab_praha.mp3"},
        {"strednicechy", "Střední Čechy", "00AB96", regional, "region.mp3"},
        {"sever", "Sever", "00AB96", regional, "sever.mp3"},
        {"vysocina", "Vysočina", "00AB96", regional, "vysocina.mp3"},
        {"zlin", "Zlín", "00AB96", regional, "zlin.mp3"},
    };
    // The table has static storage, so the reference stays valid after return.
    return table;
}

}  // namespace pelio
