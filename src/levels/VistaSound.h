#pragma once
// The endpoint level text: every level of the opened endpoints in one text of thirteen
// fields, each followed by a comma (so the text ends with one):
//
//   master, master mute, line playback, line playback mute, microphone playback, its mute,
//   microphone boost, no monitor, bass dB, midrange dB, treble dB, microphone recording,
//   line recording
//
// Levels are the library's whole percentages, switches "True"/"False", tone levels decimal
// dB with a point in the shortest form ("0", "-4.5"), never with blanks. For example
// "75,False,50,True,0,True,False,False,0,0,0,80,60,". Stored as "Settings"/"VistaSoundCard"
// and kept as the system's levels of the start-up.

#include <string>
#include <string_view>

#include "levels/EndpointLevels.h"

namespace qm::levels {

// The thirteen getters in order; a getter that fails gives its failure value (0, "False",
// 0 dB).
std::string ReadEndpointLevels(const EndpointLevels& library);

// The endpoint level text to store as the program's: as ReadEndpointLevels, except that a
// percent level that still reads back what it read right after the program set it is written
// as the value set (the percent scale truncates: 48 set reads 47, and storing the read-back
// would lose a step every run). A level changed elsewhere meanwhile is written as read.
std::string ReadProgramLevels(const EndpointLevels& library, const SetLevels& set);

// Applies the fields in order, each one that a comma ends: a text cut short applies the
// fields it has. A field that is not a whole number (levels), "True"/"False" (switches, any
// letter case) or a decimal number (tone levels) is skipped and the walk goes on, so a damaged
// field never sets a wrong level. Returns the number of fields applied. Statuses are ignored.
int ApplyEndpointLevels(const EndpointLevels& library, std::string_view text);

}  // namespace qm::levels
