// An ALSA external control plugin for the tests: a codec-like set of mixer elements (master,
// tone, line and microphone monitoring with switches, a microphone boost gain, a monitoring
// switch, a line output and capture), with dB information where real codecs have it; or, with
// "set ac97", an older codec's set (a boost switch, a volume whose bottom step mutes); or,
// with "set mixer", the set the mixer control sees on a common codec (master, PCM, line and
// microphone playback, microphone boost, capture, the enumerated input source, bass and
// treble), with mono and stereo elements. Values
// live in a state file named by the configuration ("state"), read before every read and
// written after every write, so that every handle opened on it sees one card.
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The plugin keeps no mixer state of its own beyond a cache: a static table describes the
// elements, and a text file holds their values. The entry function at the end reads the
// configuration, builds a heap-allocated Codec and registers it with ALSA, which then works
// through the callback table. An element's key is its position in the chosen table, and the same
// number opens its line in the state file. Callbacks find their Codec through private_data. Reads
// reload the file first; writes reload, change one element and save the whole set. Close ends the
// Codec's life.
struct Element {
    const char* name;
    bool boolean;  // an enumerated element when `items` is set
    unsigned count;
    long min;
    long max;
    bool hasDb;
    int dbMin;   // hundredths of a dB at min
    int dbStep;  // hundredths of a dB per step, with 0x10000 when the bottom step mutes
    long initial;
    const char* const* items = nullptr;  // enumerated: the item names, `max` + 1 of them
};

// Ranges that top at 0 dB where the restore of the percent scale should be exact.
const Element kElements[] = {
    {"Master Playback Volume", false, 2, 0, 87, true, -6525, 75, 87},
    {"Master Playback Switch", true, 2, 0, 1, false, 0, 0, 1},
    {"Bass Playback Volume", false, 2, 0, 16, true, -1200, 150, 8},
    {"Treble Playback Volume", false, 2, 0, 16, false, 0, 0, 10},
    {"Line Playback Volume", false, 2, 0, 31, true, -4650, 150, 27},
    {"Line Playback Switch", true, 2, 0, 1, false, 0, 0, 0},
    {"Mic Playback Volume", false, 2, 0, 31, true, -4650, 150, 23},
    {"Mic Playback Switch", true, 2, 0, 1, false, 0, 0, 1},
    {"Mic Boost Volume", false, 2, 0, 3, true, 0, 1000, 0},
    {"Monitor Playback Switch", true, 1, 0, 1, false, 0, 0, 1},
    {"Line Out Playback Volume", false, 2, 0, 31, true, -4650, 150, 31},
    {"Capture Volume", false, 2, 0, 63, true, -1200, 75, 40},
    {"Capture Switch", true, 2, 0, 1, false, 0, 0, 1},
};

// The row order is part of the state format, since keys and file lines are row positions. In the
// microphone row, 150 | 0x10000 means steps of 1.5 dB with a muting bottom step; the top is -3450
// + 31 * 150 = 1200, or +12 dB.
const Element kAc97Elements[] = {
    {"Master Playback Volume", false, 2, 0, 31, true, -4650, 150, 31},
    {"Mic Playback Volume", false, 1, 0, 31, true, -3450, 150 | 0x10000, 8},
    {"Mic Playback Switch", true, 1, 0, 1, false, 0, 0, 0},
    {"Mic Boost (+20dB) Playback Switch", true, 1, 0, 1, false, 0, 0, 1},
    {"Capture Volume", false, 2, 0, 15, true, 0, 150, 0},
};

// Needs `max` + 1 names for the element that uses it, because GetEnumeratedName indexes it with
// items up to and including `max`.
const char* const kInputSources[] = {"Mic", "Line"};

// Besides dB ranges that top at 0, as for PCM with -5100 + 255 * 20 = 0, some rise above it: Line
// ends at -3450 + 31 * 150 = 1200, so its initial 8 stands for -22.5 dB.
const Element kMixerElements[] = {
    {"Master Playback Volume", false, 2, 0, 31, true, -4650, 150, 25},
    {"Master Playback Switch", true, 2, 0, 1, false, 0, 0, 1},
    {"PCM Playback Volume", false, 2, 0, 255, true, -5100, 20, 200},
    {"PCM Playback Switch", true, 2, 0, 1, false, 0, 0, 1},
    {"Line Playback Volume", false, 2, 0, 31, true, -3450, 150, 8},
    {"Line Playback Switch", true, 2, 0, 1, false, 0, 0, 0},
    {"Mic Playback Volume", false, 1, 0, 31, true, -3450, 150, 8},
    {"Mic Playback Switch", true, 1, 0, 1, false, 0, 0, 0},
    {"Mic Boost Volume", false, 1, 0, 3, true, 0, 1000, 1},
    {"Capture Volume", false, 2, 0, 63, true, -1200, 75, 40},
    {"Capture Switch", true, 2, 0, 1, false, 0, 0, 1},
    {"Input Source", false, 1, 0, 1, false, 0, 0, 0, kInputSources},
    {"Bass Playback Volume", false, 1, 0, 15, true, -1050, 150, 7},
    {"Treble Playback Volume", false, 1, 0, 15, true, -1050, 150, 7},
};

// A view of one static table. It owns nothing, so copying it into a Codec is cheap, and `count` is
// the bound that keys are checked against.
struct ElementSet {
    const Element* elements;
    unsigned count;
};
constexpr ElementSet kCodecSet{kElements, sizeof(kElements) / sizeof(kElements[0])};
constexpr ElementSet kAc97Set{kAc97Elements, sizeof(kAc97Elements) / sizeof(kAc97Elements[0])};
constexpr ElementSet kMixerSet{kMixerElements, sizeof(kMixerElements) / sizeof(kMixerElements[0])};

// One instance belongs to each opened handle. ALSA is given the address of `ext` inside it, so the
// object must stay at its place on the heap until Close.
struct Codec {
    snd_ctl_ext_t ext{};
    ElementSet set = kCodecSet;
    std::string statePath;
    std::vector<std::vector<long>> values;

    // Starts from the initial values and lays the file over them, so a missing or empty file gives
    // the defaults. The line "0 50 60" sets the two channels of element 0 to 50 and 60; if an
    // index occurs twice, the later line wins.
    void Load() {
        values.clear();
        for (unsigned i = 0; i < set.count; ++i) {
            values.emplace_back(set.elements[i].count, set.elements[i].initial);
        }
        std::ifstream in(statePath);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            unsigned index = 0;
            // A line without a leading number, or with an index beyond this set, is skipped and
            // the others still count.
            if (!(fields >> index) || index >= set.count) {
                continue;
            }
            // When a line ends early, the extraction leaves `v` untouched, so the remaining
            // channels keep their initial values.
            for (long& v : values[index]) {
                fields >> v;
            }
        }
    }
    // Rewrites the file with all elements, not just the changed one. Call Load first, or values
    // saved through another handle in the meantime are overwritten with stale ones.
    void Save() const {
        std::ofstream out(statePath, std::ios::trunc);
        for (unsigned i = 0; i < set.count; ++i) {
            out << i;
            for (long v : values[i]) {
                out << ' ' << v;
            }
            out << '\n';
        }
    }
};

Codec& Of(snd_ctl_ext_t* ext) {
    return *static_cast<Codec*>(ext->private_data);
}

// The element of `key`, or null when the key is not one of this card's.
const Element* At(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key) {
    const ElementSet& set = Of(ext).set;
    return key < set.count ? &set.elements[key] : nullptr;
}

// `ext` is a member of the Codec being deleted, so nothing may touch it after this.
void Close(snd_ctl_ext_t* ext) {
    delete &Of(ext);
}

int ElemCount(snd_ctl_ext_t* ext) {
    return static_cast<int>(Of(ext).set.count);
}

// Offsets and keys are the same numbers here, which is why FindElem can return the position it
// finds.
int ElemList(snd_ctl_ext_t* ext, unsigned offset, snd_ctl_elem_id_t* id) {
    const Element* e = At(ext, offset);
    if (!e) {
        return -EINVAL;
    }
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, e->name);
    return 0;
}

// Matches by name alone, so names must be unique within a set; with a duplicate, only the first
// row could be reached.
snd_ctl_ext_key_t FindElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
    const char* name = snd_ctl_elem_id_get_name(id);
    const ElementSet& set = Of(ext).set;
    for (unsigned i = 0; i < set.count; ++i) {
        if (std::strcmp(name, set.elements[i].name) == 0) {
            return i;
        }
    }
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int GetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned* access, unsigned* count) {
    const Element* found = At(ext, key);
    if (!found) {
        return -EINVAL;
    }
    // In the type choice below, `items` is tested before `boolean`, so an enumerated element is
    // reported as such whatever its boolean flag says.
    const Element& e = *found;
    *type = e.items     ? SND_CTL_ELEM_TYPE_ENUMERATED
            : e.boolean ? SND_CTL_ELEM_TYPE_BOOLEAN
                        : SND_CTL_ELEM_TYPE_INTEGER;
    *access = SND_CTL_EXT_ACCESS_READWRITE;
    // The callback flag makes ALSA fetch the dB data by calling Tlv. Elements without dB data
    // don't announce it, in step with Tlv, which refuses them.
    if (e.hasDb) {
        *access |= SND_CTL_EXT_ACCESS_TLV_READ | SND_CTL_EXT_ACCESS_TLV_CALLBACK;
    }
    *count = e.count;
    return 0;
}

int GetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* min, long* max, long* step) {
    const Element* e = At(ext, key);
    if (!e) {
        return -EINVAL;
    }
    *min = e->min;
    *max = e->max;
    *step = 1;
    return 0;
}

// `key` is used directly as an index, so it must be one that FindElem gave for this card. `value`
// needs room for the element's channel count.
int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    Codec& codec = Of(ext);
    codec.Load();
    for (unsigned ch = 0; ch < codec.set.elements[key].count; ++ch) {
        value[ch] = codec.values[key][ch];
    }
    return 0;
}

// Returns 1 when a channel changed and 0 when the values were already set, as ALSA expects of a
// write. The reload comes first because Save writes all elements back.
int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    Codec& codec = Of(ext);
    codec.Load();
    const Element& e = codec.set.elements[key];
    bool changed = false;
    for (unsigned ch = 0; ch < e.count; ++ch) {
        // Leaving before Save keeps the file as it was. Writing {50, 90} to a master with a
        // maximum of 87 puts 50 in memory, then fails on 90; the next Load discards the 50.
        if (value[ch] < e.min || value[ch] > e.max) {
            return -EINVAL;
        }
        // The comparison must come before the assignment, and the `||` keeps a change found on an
        // earlier channel.
        changed = changed || codec.values[key][ch] != value[ch];
        codec.values[key][ch] = value[ch];
    }
    codec.Save();
    return changed ? 1 : 0;
}

int GetEnumeratedInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items) {
    const Element* e = At(ext, key);
    if (!e || !e->items) {
        return -EINVAL;
    }
    *items = static_cast<unsigned>(e->max + 1);
    return 0;
}

// Unlike a count, `item` may equal `max`, the last valid index. snprintf cuts a name that is too
// long for `size` and still terminates it.
int GetEnumeratedName(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned item, char* name, size_t size) {
    const Element* e = At(ext, key);
    if (!e || !e->items || item > static_cast<unsigned>(e->max)) {
        return -EINVAL;
    }
    std::snprintf(name, size, "%s", e->items[item]);
    return 0;
}

// Goes through a buffer of longs, as ReadInteger fills longs while ALSA passes unsigned items. Two
// slots suffice because no table row has more than two channels.
int ReadEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items) {
    long values[2] = {};
    const int error = ReadInteger(ext, key, values);
    for (unsigned ch = 0; ch < Of(ext).set.elements[key].count; ++ch) {
        items[ch] = static_cast<unsigned>(values[ch]);
    }
    return error;
}

// An item beyond the last name is turned down by the range check in WriteInteger, since an
// enumerated element's range is 0 to `max`.
int WriteEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items) {
    long values[2] = {};
    for (unsigned ch = 0; ch < Of(ext).set.elements[key].count; ++ch) {
        values[ch] = static_cast<long>(items[ch]);
    }
    return WriteInteger(ext, key, values);
}

// Reports that no event is pending. A change made through another handle is therefore not
// announced; it shows at the next read.
int ReadEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned*) {
    return -EAGAIN;
}

void SubscribeEvents(snd_ctl_ext_t*, int) {}

int Tlv(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int opFlag, unsigned, unsigned* tlv, unsigned size) {
    const Element* e = At(ext, key);
    // Operation 0 is the read; writes and commands are refused, as are elements without dB data.
    if (opFlag != 0 || !e || !e->hasDb) {
        return -ENXIO;
    }
    if (size < 4 * sizeof(unsigned)) {
        return -ENOMEM;
    }
    tlv[0] = SND_CTL_TLVT_DB_SCALE;
    // The length word counts only the payload in bytes, here the minimum and the step, not the
    // type and length words before it. With 4-byte words, that is 8 of the 16 bytes filled.
    tlv[1] = 2 * sizeof(unsigned);
    tlv[2] = static_cast<unsigned>(e->dbMin);
    // The mute flag travels inside the step word, so the table value goes out unmasked.
    tlv[3] = static_cast<unsigned>(e->dbStep);
    return 0;
}

// Value-initialised first, so callbacks that are not assigned stay null. The table is static
// because handles keep a pointer to it.
const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t c{};
    c.close = Close;
    c.elem_count = ElemCount;
    c.elem_list = ElemList;
    c.find_elem = FindElem;
    c.get_attribute = GetAttribute;
    c.get_integer_info = GetIntegerInfo;
    c.read_integer = ReadInteger;
    c.write_integer = WriteInteger;
    c.get_enumerated_info = GetEnumeratedInfo;
    c.get_enumerated_name = GetEnumeratedName;
    c.read_enumerated = ReadEnumerated;
    c.write_enumerated = WriteEnumerated;
    c.subscribe_events = SubscribeEvents;
    c.read_event = ReadEvent;
    return c;
}();

}  // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(tarvi_codec) {
    (void)root;
    std::string statePath;
    ElementSet set = kCodecSet;
    snd_config_iterator_t i;
    snd_config_iterator_t next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) {
            continue;
        }
        // These keys may stand in a control definition without concerning the plugin; any other
        // unknown key makes the open fail.
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0) {
            continue;
        }
        if (std::strcmp(id, "state") == 0) {
            const char* path = nullptr;
            if (snd_config_get_string(n, &path) < 0) {
                return -EINVAL;
            }
            statePath = path;
            continue;
        }
        if (std::strcmp(id, "set") == 0) {
            const char* value = nullptr;
            if (snd_config_get_string(n, &value) < 0) {
                return -EINVAL;
            }
            if (std::strcmp(value, "ac97") == 0) {
                set = kAc97Set;
            } else if (std::strcmp(value, "mixer") == 0) {
                set = kMixerSet;
            } else {
                return -EINVAL;
            }
            continue;
        }
        return -EINVAL;
    }
    // The state path is required; "set" may be left out and then selects the codec set.
    if (statePath.empty()) {
        return -EINVAL;
    }
    auto* codec = new Codec;
    codec->statePath = statePath;
    codec->set = set;
    codec->Load();
    snd_ctl_ext_t& ext = codec->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    std::snprintf(ext.id, sizeof ext.id, "TarviCodec");
    std::snprintf(ext.driver, sizeof ext.driver, "tarvi_codec");
    std::snprintf(ext.name, sizeof ext.name, "Tarvi Test Codec");
    std::snprintf(ext.longname, sizeof ext.longname, "Tarvi Test Codec for the endpoint library");
    std::snprintf(ext.mixername, sizeof ext.mixername, "Tarvi Codec");
    // There is no descriptor to wait on, which fits ReadEvent never delivering anything.
    ext.poll_fd = -1;
    ext.callback = &kCallbacks;
    // Must be set before the create call, as the callbacks reach the Codec through it.
    ext.private_data = codec;
    ext.tlv.c = Tlv;
    const int err = snd_ctl_ext_create(&ext, name, mode);
    if (err < 0) {
        // Until creation succeeds, the Codec belongs to this function; afterwards the handle owns
        // it and Close deletes it.
        delete codec;
        return err;
    }
    *handlep = ext.handle;
    return 0;
}

extern "C" {
// Exports the symbol ALSA looks up when it loads the plugin; the name must match the one in the
// definition above.
SND_CTL_PLUGIN_SYMBOL(tarvi_codec)
}
