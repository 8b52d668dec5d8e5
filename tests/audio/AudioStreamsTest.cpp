/*
 * Runs the audio streams against a simulated loopback sound card, from opening the devices to the
 * meter reading back what the generator plays. Most tests build a StreamsRig, put stored settings
 * or card faults in place, and only then call StartUp or CreateDevices, because those are read
 * while the devices open. After a start, the card moves on block by block, and each block's
 * notification drives the handler that captures, measures and writes output. Results are read from
 * the rig's host, the error windows, the message boxes and the log.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "StreamsRig.h"
#include "common/DeviceGuid.h"

namespace qm::testing {

namespace {

using namespace qm::audio;

// The reference start with no faults and the default settings; later tests change one thing at a
// time from here.
TEST(AudioStreams, StartUpBuildsBothBuffersAndArmsFourNotifications) {
    StreamsRig rig;
    ASSERT_TRUE(rig.StartUp());
    const AudioStreams& s = *rig.streams;
    EXPECT_TRUE(s.eventsArmed());
    // A 16-bit stereo frame is 4 bytes, so these are 8192 frames, or four blocks of 2048. The play
    // buffer below is twice as long and holds eight such blocks, called chunks in these tests.
    EXPECT_EQ(s.captureDesc().bufferBytes, 32768);
    EXPECT_EQ(s.captureDesc().flags, 0);
    EXPECT_EQ(s.captureDesc().format.avgBytesPerSec, 44100 * 4);
    EXPECT_EQ(s.playDesc().bufferBytes, 65536);
    EXPECT_EQ(s.playDesc().flags, 0x18080 | DSBCAPS_LOCSOFTWARE);
    // Each offset is the last byte of a quarter of the capture buffer: 8192 * (i + 1) - 1 gives
    // 8191, 16383, 24575 and 32767. A notification therefore comes when a block of 2048 frames is
    // complete.
    const std::int32_t offsets[4] = {8191, 16383, 24575, 32767};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.notifyPositions()[i].offset, offsets[i]);
        // Position i must signal event i, since the event tells which block has been filled.
        EXPECT_EQ(s.notifyPositions()[i].event, s.eventHandles()[i]);
        EXPECT_NE(s.eventHandles()[i], 0);
    }
    // There are five event slots but four notification positions, so the last slot stays 0.
    EXPECT_EQ(s.eventHandles()[4], 0);
    EXPECT_EQ(s.inputGuid(), DeviceGuid(kLoopbackInputName));
    EXPECT_EQ(s.outputGuid(), DeviceGuid(kLoopbackOutputName));
    EXPECT_EQ(rig.host.lblInput, "Built-in Loopback Card Input");
    EXPECT_EQ(rig.host.lblOutput, "Built-in Loopback Card Output");
    EXPECT_EQ(rig.host.lblSampleRate, "44100");
    EXPECT_EQ(rig.host.lblSampleFormat, "Hz, 16-bit");
    EXPECT_EQ(s.sampleFormat(), SampleFormat::kInt16);
    EXPECT_EQ(rig.Reports(), 0);
    EXPECT_TRUE(rig.window.shown.empty());
}

// "SoundCard"/"SampleFormat" chooses the streams' format; a text that names none keeps 16 bits.
TEST(AudioStreams, StoredSampleFormatOpensBothBuffersInIt) {
    // A 24-bit sample travels in a 32-bit container, so its bits and validBits differ. The "20"
    // row is a value that names no format and falls back to 16 bits.
    const struct {
        const char* stored;
        SampleFormat format;
        std::int16_t tag;
        std::int16_t bits;
        std::int16_t validBits;
        const char* caption;
    } cases[] = {{"24", SampleFormat::kInt24, WAVE_FORMAT_PCM, 32, 24, "Hz, 24-bit"},
                 {"32f", SampleFormat::kFloat32, WAVE_FORMAT_IEEE_FLOAT, 32, 32, "Hz, 32-bit float"},
                 {"16", SampleFormat::kInt16, WAVE_FORMAT_PCM, 16, 16, "Hz, 16-bit"},
                 {"20", SampleFormat::kInt16, WAVE_FORMAT_PCM, 16, 16, "Hz, 16-bit"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        StreamsRig rig;
        // Saved before StartUp, which chooses the format as it opens the buffers.
        rig.settings.SaveSetting("SoundCard", "SampleFormat", c.stored);
        ASSERT_TRUE(rig.StartUp());
        const AudioStreams& s = *rig.streams;
        EXPECT_EQ(s.sampleFormat(), c.format);
        for (const BufferDesc& desc : {s.captureDesc(), s.playDesc()}) {
            EXPECT_EQ(desc.format.formatTag, c.tag);
            EXPECT_EQ(desc.format.bitsPerSample, c.bits);
            EXPECT_EQ(desc.format.validBitsPerSample, c.validBits);
            // Two channels of bits / 8 bytes make bits / 4 bytes a frame: 8 for 32 bits and 4 for
            // 16. At 44100 frames a second that is 352800 or 176400 bytes.
            EXPECT_EQ(desc.format.blockAlign, c.bits / 4);
            EXPECT_EQ(desc.format.avgBytesPerSec, 44100 * c.bits / 4);
        }
        // The size stays the same in every format: 32768 / 4 is 8192 frames, whatever a frame
        // really takes in the chosen format.
        EXPECT_EQ(s.captureDesc().bufferBytes, 32768) << "counted in 16-bit frames' bytes";
        EXPECT_EQ(rig.host.lblSampleFormat, c.caption);
        // The meter hears the stream: one block comes round with its notification.
        rig.Block();
        EXPECT_EQ(rig.host.handler.lastStatus(), kOk);
    }
}

// Playback starts from byte 0 with the seventh block, and what it plays comes back to the
// capture about seven blocks after it was written; the meter locks on the generator's tone
// and reads the card's distortion.
TEST(AudioStreams, BuiltInCardCarriesTheGeneratorThroughTheMeter) {
    StreamsRig rig;
    ASSERT_TRUE(rig.StartUp());
    generator::ToneGenerator& gen = rig.host.generator;
    gen.sampleRate = 44100;
    gen.tones[0].waveType = generator::kSine;
    // On an even bin of the 4096-point analysis: an odd bin leaks into the even harmonics.
    gen.tones[0].frequency = 94.0 * 44100.0 / 4096.0;  // 1012 Hz
    gen.toneCount = 1;
    // Called after the tone's fields and the count are set, and before the generator runs, so that
    // it prepares the final values.
    gen.PrepareTones();
    gen.generatorRunning = true;
    // The meter is told the tone's frequency in whole hertz: 94 bins of about 10.77 Hz each are
    // 1012.06 Hz.
    rig.host.controls.SetTxtFreqText("1012");
    // DirectSound volume is in hundredths of a decibel, so this is -6 dB, about half the
    // amplitude. The play buffer exists only after StartUp.
    rig.streams->dsb()->SetVolume(-600);

    std::vector<double> peaks;
    for (int block = 0; block < 80; ++block) {
        rig.Block();
        // One peak per block, so the index in peaks is the block's number.
        peaks.push_back(rig.host.engine.peakIn());
        // Block 5 is the sixth, one short of the number needed before playback starts.
        if (block == 5) {
            EXPECT_TRUE(rig.host.handler.FirstPass());
        }
        if (block == 6) {
            EXPECT_FALSE(rig.host.handler.FirstPass()) << "playback starts with the seventh block";
            Cursors cursors;
            rig.streams->dsb()->GetCurrentPosition(cursors);
            // Playback has just been started and the card's clock has not moved since, so the
            // cursor still stands on the first byte.
            EXPECT_EQ(cursors.play, 0);
        }
    }
    // Blocks 0..6 are captured before playback starts; block 7 brings back chunk 0.
    for (int block = 0; block < 7; ++block) {
        // The limit is small but not zero, so a little noise from the card does not count as a
        // signal.
        EXPECT_LT(peaks[block], 20.0) << block;
    }
    // Looks at the second block that carries the tone, so the check does not depend on the very
    // first chunk coming back.
    EXPECT_GT(peaks[8], 1000.0);
    EXPECT_TRUE(rig.host.engine.locked());
    const double thd = std::stod(std::string(rig.host.controls.lblThdCaption()));
    // Bounded on both sides: a reading near zero would mean that the card's distortion did not
    // reach the meter, a high one that something else was added to it.
    EXPECT_GT(thd, 0.005);
    EXPECT_LT(thd, 0.02);
}

TEST(AudioStreams, ReStartAfterARateChangeRebuildsEverything) {
    StreamsRig rig;
    ASSERT_TRUE(rig.StartUp());
    // The meter plays what it hears (not muted) while the generator's tone comes round the loop.
    rig.host.controls.SetChkMuteOutputChecked(false);
    generator::ToneGenerator& gen = rig.host.generator;
    gen.tones[0].waveType = generator::kSine;
    gen.tones[0].frequency = 1000.0;
    gen.toneCount = 1;
    gen.PrepareTones();
    gen.generatorRunning = true;
    // Twelve blocks are well past the seventh, so the tone has come round the loop and fills the
    // meter's filter before the restart.
    for (int block = 0; block < 12; ++block) {
        rig.Block();
    }
    // Switched off before the restart, so anything heard afterwards is left over from before and
    // not newly generated.
    gen.generatorRunning = false;
    // auto takes a copy, so the old handles can still be compared after ReStart has replaced them.
    const auto oldHandles = rig.streams->eventHandles();
    rig.SetRate(22050);
    ASSERT_TRUE(rig.streams->ReStart());
    const AudioStreams& s = *rig.streams;
    EXPECT_EQ(s.captureDesc().format.samplesPerSec, 22050);
    EXPECT_EQ(s.playDesc().format.samplesPerSec, 22050);
    // The filter's upper edge follows the new rate: 22050 / 2 - 100 is 10925 Hz, just under the
    // highest frequency the rate can carry.
    EXPECT_EQ(rig.host.filterCalls.back(), (std::pair<std::int32_t, std::int32_t>{20, 22050 / 2 - 100}));
    EXPECT_EQ(rig.host.engine.sampleRate(), 22050);
    // The slider ends at half the sample rate, 22050 / 2.
    EXPECT_EQ(rig.host.sliderMaximum, 11025);
    EXPECT_EQ(rig.host.lblSampleRate, "22050");
    EXPECT_FALSE(rig.host.waitCursor);
    EXPECT_EQ(rig.host.doEvents, 5);  // once before each of the five event slots
    EXPECT_TRUE(s.eventsArmed());
    // New handles show that the events were made afresh and not carried over.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(s.eventHandles()[i], oldHandles[i]);
    }
    // The block sequence starts over as well: nothing is played yet and the next write goes to the
    // first chunk.
    EXPECT_TRUE(rig.host.handler.FirstPass());
    EXPECT_EQ(rig.host.handler.OutPtr(), 0);
    // Silent until the seventh block, and then from byte 0. The first block after the
    // restart hears silence, yet its output carries the filter's tail from before.
    Cursors cursors;
    for (int block = 0; block < 6; ++block) {
        rig.Block();
        if (block == 0) {
            const auto& out = rig.host.handler.outBlock();
            // The input is already silent, so the loud samples found below can only come from the
            // filter's memory.
            EXPECT_LT(rig.host.engine.peakIn(), 20.0);
            int tail = 0;
            // Samples of both channels alternate, so 200 values are the first 100 frames.
            for (int i = 0; i < 2 * 100; ++i) {
                tail = std::max(tail, static_cast<int>(std::abs(out[i])));
            }
            EXPECT_GT(tail, 100) << "the tail of the last block before the restart";
            // The block has 2048 frames of two samples, 4096 in all. Index 4094 is the first
            // channel of the last frame, where the tail must have died away.
            EXPECT_LT(std::abs(out[4094]), 20.0);
        }
        rig.streams->dsb()->GetCurrentPosition(cursors);
        EXPECT_EQ(cursors.play, 0) << block;
    }
    // The seventh block ends the first pass and starts playback.
    rig.Block();
    EXPECT_FALSE(rig.host.handler.FirstPass());
    EXPECT_EQ(rig.Reports(), 0);
}

// Seven blocks that the window handles late let the play cursor reach the chunk being
// written: after 12 blocks the next write goes to chunk 4 while the cursor has moved on to
// chunk 5, so the second late block collides with it.
TEST(AudioStreams, CollisionRulesOfBothSystems) {
    // Both systems go through the same late blocks; they differ in what happens to the sequence
    // after the collision.
    for (const std::int32_t os : {5, 6}) {
        SCOPED_TRACE(os);
        // System 6 needs the endpoint library to start, so the rig is pointed at the folder that
        // holds the fake one.
        StreamsRig rig(os, 44100, ProgramFolder() + "fakelib");
        ASSERT_TRUE(rig.StartUp());
        // Writes have gone once round the eight chunks and on: 12 % 8 is 4, the next chunk to be
        // written.
        for (int block = 0; block < 12; ++block) {
            rig.Block();
        }
        ASSERT_FALSE(rig.host.handler.FirstPass());
        // Moves the card on without handling its notifications, which leaves seven of them waiting
        // as if the window had been busy.
        rig.system.Card().Advance(2048 * 7);
        // All seven are handled in one go, while the card's clock stands still.
        EXPECT_EQ(rig.hub.DispatchPending(), 7);
        Cursors cursors;
        rig.streams->dsb()->GetCurrentPosition(cursors);
        if (os < 6) {
            // The sequence restarted at the collision: writes from chunk 0 on, and playback
            // starts again from byte 0 once seven blocks are written.
            EXPECT_TRUE(rig.host.handler.FirstPass());
            // Both counters restarted from zero and move together, one step for each block written
            // since the collision.
            EXPECT_EQ(rig.host.handler.OutPtr(), rig.host.handler.Pass());
            int blocks = 0;
            // The limit of 8 keeps a sequence that never leaves its first pass from looping for
            // ever.
            while (rig.host.handler.FirstPass() && blocks < 8) {
                rig.Block();
                ++blocks;
            }
            // Late blocks handled after the collision already count towards the seven, so fewer
            // may be needed.
            EXPECT_LE(blocks, 7);
            EXPECT_FALSE(rig.host.handler.FirstPass());
            rig.streams->dsb()->GetCurrentPosition(cursors);
            EXPECT_EQ(cursors.play, 0);
        } else {
            // The sequence keeps running; only the play position went back to 0.
            EXPECT_FALSE(rig.host.handler.FirstPass());
            EXPECT_EQ(cursors.play, 0);
            // All 19 blocks were counted without a restart, and 19 % 8 is chunk 3.
            EXPECT_EQ(rig.host.handler.OutPtr(), (12 + 7) % 8);
        }
    }
}

// One injected fault and everything it should lead to. reported and logNames run in parallel:
// entry i of both belongs to the same error, so they must have the same length.
struct FailureCase {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*inject)(LoopbackFaults&);
    bool created;                       // result of CreateDevices
    std::vector<std::string> reported;  // messages in the log, in order
    std::vector<std::string> logNames;  // error names, in order
    const char* message;                // message box, or null
    bool unloaded;                      // the main window's closing path ran
    // An exit code of 0 is a real ending, so a process that keeps running needs the separate empty
    // state.
    std::optional<int> endedWith;       // the process ended at once
};

TEST(AudioStreams, EveryFailurePathOfCreateDevicesAndSetEvents) {
    // One fault can be reported twice: a device that does not open also leaves its buffer without
    // a device, which gives DSERR_UNINITIALIZED as the second error. A refused buffer on an open
    // device is reported once.
    const std::vector<FailureCase> cases = {
        {"only the default output",
         [](LoopbackFaults& f) { f.onlyDefaultEntries = true; },
         false,
         {kNoOutputMessage},
         {"DSERR_NODRIVER"},
         nullptr,
         true,
         std::nullopt},
        {"output list unreadable",
         [](LoopbackFaults& f) { f.outputListUnreadable = true; },
         false,
         {kNoOutputMessage},
         {"DSERR_NODRIVER"},
         nullptr,
         true,
         std::nullopt},
        {"output device busy",
         [](LoopbackFaults& f) { f.outputOpenError = DSERR_ALLOCATED; },
         false,
         {kNoOutputMessage, kPlayBufferMessage},
         {"DSERR_ALLOCATED", "DSERR_UNINITIALIZED"},
         nullptr,
         false,
         std::nullopt},
        {"capture device missing",
         [](LoopbackFaults& f) { f.captureOpenError = DSERR_NODRIVER; },
         true,
         {kNoInputMessage, kCaptureBufferMessage},
         {"DSERR_NODRIVER", "DSERR_UNINITIALIZED"},
         "The input sound device cannot be opened, so the program cannot run.\rSelect another input device.",
         false,
         0},
        {"capture format refused",
         [](LoopbackFaults& f) { f.captureBufferError = DSERR_BADFORMAT; },
         true,
         {kCaptureBufferMessage},
         {"DSERR_BADFORMAT"},
         kMissingCaptureMessage,
         false,
         0},
        {"play buffer refused",
         [](LoopbackFaults& f) { f.playBufferError = DSERR_ALLOCATED; },
         false,
         {kPlayBufferMessage},
         {"DSERR_ALLOCATED"},
         nullptr,
         false,
         std::nullopt},
        {"no events", [](LoopbackFaults& f) { f.createEventFails = true; }, true, {}, {}, nullptr, false, 0},
    };
    // A new rig for every row, so no fault, log entry or message carries over to the next.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        StreamsRig rig;
        // Set before CreateDevices, which is where the faults take effect.
        c.inject(rig.system.Card().Faults());
        const bool created = rig.streams->CreateDevices();
        EXPECT_EQ(created, c.created);
        // SetEvents follows only when the devices were created and the program has not been ended.
        if (!rig.streams->ended() && created) {
            rig.streams->SetEvents();
        }
        EXPECT_EQ(rig.Reports(), static_cast<int>(c.reported.size()));
        // Fatal on a mismatch, because the loop below indexes the shown windows by the expected
        // reports.
        ASSERT_EQ(rig.window.shown.size(), c.reported.size());
        const std::string log = rig.Log();
        // The search goes on from the last hit, so the messages must be in the log in the expected
        // order and not merely be present.
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.reported.size(); ++i) {
            EXPECT_EQ(rig.window.shown[i], errorlog::ErrorLog::SoundCardErrorMessage(c.reported[i]));
            at = log.find("\"" + c.reported[i] + "\"\r\n", at);
            ASSERT_NE(at, std::string::npos) << c.reported[i];
            // The error name comes after the four characters that close the number field and open
            // the next one, hence name + 4. The comparison takes just as many characters as the
            // expected name has.
            const std::size_t name = log.find("/\",\"", at);
            EXPECT_EQ(log.substr(name + 4, c.logNames[i].size()), c.logNames[i]);
            EXPECT_NE(log.find(" END ", at), std::string::npos);
        }
        // A null message means that no box may appear at all.
        if (c.message != nullptr) {
            ASSERT_EQ(rig.messages.shown.size(), 1u);
            EXPECT_EQ(rig.messages.shown[0].text, c.message);
            EXPECT_EQ(rig.messages.shown[0].icon, MessageIcon::kCritical);
            EXPECT_EQ(rig.messages.shown[0].title, kApplicationTitle);
        } else {
            EXPECT_TRUE(rig.messages.shown.empty());
        }
        EXPECT_EQ(rig.host.unloaded, c.unloaded ? 1 : 0);
        EXPECT_EQ(rig.host.endedWith, c.endedWith);
        // Holds for every row: no failed start leaves the events armed.
        EXPECT_FALSE(rig.streams->eventsArmed());
    }
}

// Both numbers are the same 32 bits: hexadecimal 88780078 read as a signed value is -2005401480.
TEST(AudioStreams, NoDriverReportCarriesTheNumberToTheLetter) {
    StreamsRig rig;
    rig.system.Card().Faults().onlyDefaultEntries = true;
    rig.streams->CreateDevices();
    EXPECT_NE(
        rig.Log().find(
            "\"Error Number (Hex/Decimal/Description) : 88780078/-2005401480/\",\"DSERR_NODRIVER\"\r\n"),
        std::string::npos);
}

// The name check is case-sensitive: "Cable" and "Virtual" force software mixing even with a free
// buffer, while the lower-case spellings do not. Without a free hardware buffer the name makes no
// difference.
TEST(AudioStreams, HardwareMixingOnlyWithAFreeBufferAndNoVirtualOrCableDevice) {
    struct Case {
        const char* description;
        std::int32_t freeBuffers;
        std::int32_t location;
    };
    const Case cases[] = {
        {"Speakers", 1, DSBCAPS_LOCHARDWARE},      {"Speakers", 0, DSBCAPS_LOCSOFTWARE},
        {"Cable Output", 1, DSBCAPS_LOCSOFTWARE},  {"cable output", 1, DSBCAPS_LOCHARDWARE},
        {"Virtual Audio", 1, DSBCAPS_LOCSOFTWARE}, {"virtual audio", 1, DSBCAPS_LOCHARDWARE},
    };
    for (const Case& c : cases) {
        StreamsRig rig;
        rig.system.Card().Faults().outputDescription = c.description;
        rig.system.Card().Faults().freeHardwareBuffers = c.freeBuffers;
        ASSERT_TRUE(rig.streams->CreateDevices());
        // The other flags stay the same in each row; just the location flag varies.
        EXPECT_EQ(rig.streams->playDesc().flags, 0x18080 | c.location)
            << c.description << " " << c.freeBuffers;
    }
}

// The stored default entry stays selected by its own identifier, while the text shown is the real
// device's description. The stream keeps all 60 characters and only the label is cut to 50.
TEST(AudioStreams, StoredDefaultEntryShowsEntryTwosDescriptionCutTo50) {
    StreamsRig rig;
    const std::string longName(60, 'x');
    rig.system.Card().Faults().outputDescription = longName;
    rig.settings.SaveSetting("SoundCard", "Output", DeviceGuid(kDefaultOutputName));
    ASSERT_TRUE(rig.streams->CreateDevices());
    EXPECT_EQ(rig.streams->outputGuid(), DeviceGuid(kDefaultOutputName));
    EXPECT_EQ(rig.streams->outputDescription(), longName);
    EXPECT_EQ(rig.host.lblOutput, std::string(50, 'x'));
}

// A mixer matches when its name is the beginning of the device's description, with case respected.
// Of the input names, 0 and 1 match and the later one wins, while 2 differs in case. Output name 1
// is longer than the description, so 0 remains.
TEST(AudioStreams, MixerMatchingTakesTheLastPrefixMatch) {
    StreamsRig rig;
    rig.inputMixer.names = {"Built-in", "Built-in Loopback Card", "built-in loopback card input", "Other"};
    rig.outputMixer.names = {"Built-in Loopback Card Output", "Built-in Loopback Card Output and more"};
    ASSERT_TRUE(rig.streams->CreateDevices());
    EXPECT_EQ(rig.streams->inputMixerIndex(), 1);
    EXPECT_EQ(rig.streams->outputMixerIndex(), 0);
}

// The input's identifier goes into the second place of the Open call for a microphone and into the
// third for a line input. "mIc" in odd capitals still counts as a microphone, unlike the
// case-sensitive test for cable and virtual devices.
TEST(AudioStreams, EndpointLibraryGetsTheInputAsMicrophoneOrLine) {
    struct Case {
        const char* inputDescription;
        bool asMicrophone;
    };
    for (const Case c : {Case{"USB mIc Array", true}, Case{"Line In", false}}) {
        StreamsRig rig(6, 32000, ProgramFolder() + "fakelib");
        rig.system.Card().Faults().inputDescription = c.inputDescription;
        ASSERT_TRUE(rig.streams->CreateDevices());
        ASSERT_NE(rig.endpoint.Handle(), nullptr);
        // The fake library keeps a record of the calls made to it. dlsym returns an untyped
        // address, so it is cast to the function's real type before use.
        auto calls = reinterpret_cast<const char* (*)()>(dlsym(rig.endpoint.Handle(), "FakeEndpointCalls"));
        ASSERT_NE(calls, nullptr);
        const std::string out = DeviceGuid(kLoopbackOutputName);
        const std::string in = DeviceGuid(kLoopbackInputName);
        const std::string expected =
            c.asMicrophone ? "Open(" + out + "|" + in + "|)" : "Open(" + out + "||" + in + ")";
        // Searching for the text with "Close;" in front checks the order too: the library is
        // closed before it is opened with these devices.
        EXPECT_NE(std::string(calls()).rfind("Close;" + expected + ";"), std::string::npos) << calls();
    }
}

// The rig gets no library folder here, and system 6 cannot go on without the library. The program
// ends with code 0 after one message.
TEST(AudioStreams, MissingEndpointLibraryEndsTheProgramWithItsRealName) {
    StreamsRig rig(6, 32000);
    EXPECT_FALSE(rig.streams->CreateDevices());
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(
        rig.messages.shown[0].text,
        "Unable to find 'libTarviVista.so' in applications folder.\rLooked in /nonexistent-qm-folder/.");
    EXPECT_EQ(rig.messages.shown[0].icon, MessageIcon::kCritical);
    EXPECT_EQ(rig.host.endedWith, 0);
    // No play buffer has been made when the program gives up.
    EXPECT_EQ(rig.streams->dsb(), nullptr);
}

// An installed program looks beside itself, then in its library folder under the prefix; the
// message names every folder it looked in.
TEST(AudioStreams, EndpointLibraryIsLookedForBesideTheProgramThenInItsLibraryFolder) {
    // The second folder comes from replacing the last part of the program's folder: /opt/qm/bin
    // leads to /opt/qm/lib/quillonmeter/. A slash at the end of the input changes nothing, and the
    // results end in one.
    EXPECT_EQ(EndpointLibraryFolders("/opt/qm/bin"),
              (std::vector<std::string>{"/opt/qm/bin/", "/opt/qm/lib/quillonmeter/"}));
    EXPECT_EQ(EndpointLibraryFolders("/usr/bin/"),
              (std::vector<std::string>{"/usr/bin/", "/usr/lib/quillonmeter/"}));
    // Folders are joined with commas and a final "and". With no folders the sentence is left out
    // altogether.
    EXPECT_EQ(MissingLibraryMessage("Gone.", {"/a/", "/b/", "/c/"}), "Gone.\rLooked in /a/, /b/ and /c/.");
    EXPECT_EQ(MissingLibraryMessage("Gone.", {}), "Gone.");

    // Only the second folder holds the library: it is loaded from there.
    DlopenEndpointLibraryLoader second(
        std::vector<std::string>{"/nonexistent-qm-folder", ProgramFolder() + "fakelib"});
    // The first folder fails and the loader goes on to the next instead of stopping there.
    ASSERT_TRUE(second.Load()) << second.LoadError();
    EXPECT_NE(dlsym(second.Handle(), "FakeEndpointCalls"), nullptr);
}

TEST(AudioStreams, SelectNewSoundDevicesStoresTheFirstDevices) {
    for (const std::int32_t os : {5, 6}) {
        MemorySettingsStore settings;
        NotificationHub hub;
        LoopbackSoundSystem system(hub, LoopbackClock::kVirtual);
        // An old value is stored first, so that clearing the setting can be told from leaving it
        // alone.
        settings.SaveSetting("SoundCard", "LineInput", "old");
        SelectNewSoundDevices(settings, system, os);
        EXPECT_EQ(settings.GetSetting("SoundCard", "Input", "?"), DeviceGuid(kLoopbackInputName));
        EXPECT_EQ(settings.GetSetting("SoundCard", "Output", "?"), DeviceGuid(kLoopbackOutputName));
        // System 6 empties the line input, while system 5 does not touch it.
        EXPECT_EQ(settings.GetSetting("SoundCard", "LineInput", "?"), os >= 6 ? "" : "old");
    }
}

// Stored devices that are gone: the first failure is reported; "Select New Sound Devices" in
// its window stores the first devices, and the same start comes up on them without reporting
// the old devices' other failures.
TEST(AudioStreams, NewDevicesChosenInTheErrorWindowComeUpInTheSameStart) {
    for (const std::int32_t os : {5, 6}) {
        SCOPED_TRACE(os);
        StreamsRig rig(os, 44100, ProgramFolder() + "fakelib");
        // Matches none of the card's devices, so both stored choices fail to open.
        const std::string gone = "{0badc0de-0000-5000-8000-000000000000}";
        rig.settings.SaveSetting("SoundCard", "Input", gone);
        rig.settings.SaveSetting("SoundCard", "Output", gone);
        // Runs while StartUp is still busy, at the moment the error window is shown. The stored
        // devices therefore change in the middle of the start, as they would when the user chooses
        // new ones there.
        rig.window.onShown = [&] { SelectNewSoundDevices(rig.settings, rig.Active(), os); };
        EXPECT_TRUE(rig.StartUp());
        // Input and output are both gone, yet one report is enough: after the choice the start
        // goes over to the new devices.
        EXPECT_EQ(rig.window.shown.size(), 1u);
        ASSERT_NE(rig.streams->dscb(), nullptr);
        ASSERT_NE(rig.streams->dsb(), nullptr);
        EXPECT_TRUE(rig.streams->eventsArmed());
        EXPECT_EQ(rig.settings.GetSetting("SoundCard", "Output", "?"), DeviceGuid(kLoopbackOutputName));
        rig.Block();  // the card runs on the new devices
        EXPECT_EQ(rig.window.shown.size(), 1u);
    }
}

// Choosing "new" devices that fail as well: the second pass reports as it comes, and the
// start ends there instead of choosing again and again.
TEST(AudioStreams, NewDevicesThatFailTooAreReportedOnce) {
    StreamsRig rig(5);
    // The fault stays in force for the newly chosen output as well, so the second attempt cannot
    // succeed either.
    rig.system.Card().Faults().outputOpenError = DSERR_ALLOCATED;
    rig.settings.SaveSetting("SoundCard", "Output", "{0badc0de-0000-5000-8000-000000000000}");
    int chosen = 0;
    rig.window.onShown = [&] {
        // Counts the error windows, since the choice is made again in every one of them.
        ++chosen;
        SelectNewSoundDevices(rig.settings, rig.Active(), 5);
    };
    EXPECT_FALSE(rig.StartUp());
    EXPECT_EQ(chosen, 3) << "one report on the old devices, two on the new ones (device, play buffer)";
}

TEST(AudioStreams, DeviceLostIsReportedAndDevicesCanBeChosenAgain) {
    StreamsRig rig;
    ASSERT_TRUE(rig.StartUp());
    // Registered before the failure is posted, so that the streams are told of it.
    rig.streams->WatchForDeviceLoss(rig.hub);
    rig.hub.PostFailure(DSERR_BUFFERLOST, "The sound device stopped working");
    // A posted failure waits in the hub until it is dispatched, just as the block notifications
    // do.
    rig.hub.DispatchPending();
    EXPECT_EQ(rig.Reports(), 1);
    EXPECT_NE(rig.Log().find("DSERR_BUFFERLOST"), std::string::npos);
    // The streams stay usable after the loss: a restart opens the devices again, and the next
    // block is handled normally.
    EXPECT_TRUE(rig.streams->ReStart());
    rig.Block();
    EXPECT_EQ(rig.host.handler.lastStatus(), kOk);
}

}  // namespace
}  // namespace qm::testing
