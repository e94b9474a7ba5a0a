// iCE colours: attribute bit 7 as a bright background, chosen by the host.
#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/host/options.h"
#include "platform/machine.h"
#include "platform/devices/vga.h"

namespace {

TEST(IceColours, OptionChoosesBrightBackgroundsForEveryTextModeSet) {
  for (bool ice : {false, true}) {
    SCOPED_TRACE(ice);
    pc::OptionsResult parsed = pc::ParseHostOptions({ice ? "--pc-ice=on" : "--pc-ice=off"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    pc::Machine machine(parsed.options.machine);
    EXPECT_EQ(machine.vga->BlinkEnabled(), !ice);
    // A program's own mode sets keep the choice, as the pager's return to
    // text mode does.
    machine.bios->SetVideoMode(0x13);
    machine.bios->SetVideoMode(0x03);
    EXPECT_EQ(machine.vga->BlinkEnabled(), !ice);
  }
  EXPECT_FALSE(pc::ParseHostOptions({"--pc-ice=maybe"}).ok);
}

}  // namespace
