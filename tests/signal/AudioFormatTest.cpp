/*
 * Checks AudioFormat: the speaker lists createDefaultChannelMapping builds for each channel count,
 * how speakerDescriptions stays one-to-one with speakers, the fields each SpeakerDescription takes
 * from its id, and equality, copying and translation. The helpers idsOf and defaultFormat reduce a
 * format to plain integers and build one in a single call. expectDescriptionsFollowSpeakers is the
 * shared check run after every rebuild. The translator test sets the global g_translator and
 * resets it to null before asserting, so later tests see no translator.
 */
#include "signal/AudioFormat.h"

#include "signal/Localization.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quorv {
namespace {

// Speaker ids as ints, so whole lists compare against literal vectors and print readably on
// failure.
std::vector<int> idsOf(AudioFormat const& format)
{
    std::vector<int> ids;
    for (SpeakerId id : format.speakers)
        ids.push_back(static_cast<int>(id));
    return ids;
}

AudioFormat defaultFormat(int channels, double rate = 0.0)
{
    AudioFormat format;
    // The mapping is built before the rate is set; OtherCountsResizeTheList checks that a rebuild
    // leaves sampleRate alone.
    format.createDefaultChannelMapping(channels);
    format.sampleRate = rate;
    return format;
}

void expectDescriptionsFollowSpeakers(AudioFormat const& format)
{
    // ASSERT stops before indexing a description list shorter than the speaker list; each entry
    // must be non-null and carry the id at the same index.
    ASSERT_EQ(format.speakerDescriptions.size(), format.speakers.size());
    for (std::size_t i = 0; i < format.speakers.size(); ++i) {
        ASSERT_TRUE(format.speakerDescriptions[i]);
        EXPECT_EQ(format.speakerDescriptions[i]->id, format.speakers[i]) << i;
    }
}

TEST(AudioFormatTest, DefaultLayouts)
{
    // Entry n-1 is the expected id list for n channels; counts 1 to 10 are the ones with a fixed
    // layout.
    std::vector<std::vector<int>> const layouts = {
        {1},
        {2, 3},
        {2, 3, 4},
        {2, 3, 6, 7},
        {2, 3, 4, 6, 7},
        {2, 3, 4, 5, 6, 7},
        {2, 3, 4, 6, 7, 11, 12},
        {2, 3, 4, 5, 6, 7, 11, 12},
        {2, 3, 4, 6, 7, 11, 12, 20, 21},
        {2, 3, 4, 5, 6, 7, 11, 12, 20, 21},
    };
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        AudioFormat const format = defaultFormat(n, 48000.0);
        EXPECT_EQ(idsOf(format), layouts[n - 1]);
        EXPECT_EQ(format.getNumChannels(), n);
        EXPECT_EQ(format.sampleRate, 48000.0);
        expectDescriptionsFollowSpeakers(format);
    }
    // In the six-channel layout, index 3 holds id 5, the only speaker with a frequency limit.
    AudioFormat const surround = defaultFormat(6, 48000.0);
    EXPECT_EQ(surround.speakerDescriptions[3]->abbreviation, "LFE");
    EXPECT_EQ(surround.speakerDescriptions[3]->frequencyLimit, 120.0f);
}

TEST(AudioFormatTest, OtherCountsResizeTheList)
{
    AudioFormat format = defaultFormat(2, 44100.0);
    // A count of zero empties both lists but keeps the rate.
    format.createDefaultChannelMapping(0);
    EXPECT_TRUE(format.speakers.empty());
    EXPECT_TRUE(format.speakerDescriptions.empty());
    EXPECT_EQ(format.sampleRate, 44100.0);

    // With no fixed layout for 12 channels, every speaker is id 0, described as Undefined.
    AudioFormat const twelve = defaultFormat(12);
    EXPECT_EQ(idsOf(twelve), std::vector<int>(12, 0));
    expectDescriptionsFollowSpeakers(twelve);
    EXPECT_EQ(twelve.speakerDescriptions[11]->name, "Undefined");

    // Growing from 8 to 12 keeps the 8-channel ids in front and pads with id 0.
    AudioFormat grown = defaultFormat(8);
    grown.createDefaultChannelMapping(12);
    EXPECT_EQ(idsOf(grown), (std::vector<int>{2, 3, 4, 5, 6, 7, 11, 12, 0, 0, 0, 0}));
    expectDescriptionsFollowSpeakers(grown);

    // Shrinking from 6 to 3 keeps the first three ids, 2, 3, 4.
    AudioFormat shrunk = defaultFormat(6);
    shrunk.createDefaultChannelMapping(3);
    EXPECT_EQ(idsOf(shrunk), (std::vector<int>{2, 3, 4}));
    expectDescriptionsFollowSpeakers(shrunk);
}

TEST(AudioFormatTest, NegativeCountRaisesAndChangesNothing)
{
    AudioFormat format = defaultFormat(2);
    auto const description = format.speakerDescriptions[0];
    // A negative count throws before anything changes: the ids and even the description pointer
    // stay as they were.
    EXPECT_THROW(format.createDefaultChannelMapping(-1), std::length_error);
    EXPECT_EQ(idsOf(format), (std::vector<int>{2, 3}));
    EXPECT_EQ(format.speakerDescriptions[0], description);
}

TEST(AudioFormatTest, DescriptionsOfSpeakers)
{
    struct Case {
        int id;
        char const* abbreviation;
        char const* name;
        float x, y, z, limit;
    };
    // Ids outside 1 to 21 (here 0, 22 and -7) all get the Undefined description with position zero
    // and limit -1.
    for (Case const& c : {
             Case{1, "M", "Mono", 0, 1, 0, -1},
             Case{5, "LFE", "Low frequency effects", 0, -1, 0, 120},
             Case{8, "LC", "Left of center", -0.5f, 1, 0, -1},
             Case{17, "TRL", "Top rear left", 1, -1, 1, -1}, // same position as top rear right
             Case{19, "TRR", "Top rear right", 1, -1, 1, -1},
             Case{21, "TSR", "Top side right", 1, 0, 1, -1},
             Case{0, "N/A", "Undefined", 0, 0, 0, -1},
             Case{22, "N/A", "Undefined", 0, 0, 0, -1},
             Case{-7, "N/A", "Undefined", 0, 0, 0, -1},
         }) {
        SCOPED_TRACE(c.id);
        // Each description is built from the id alone; position is the x, y, z triple.
        SpeakerDescription const d(static_cast<SpeakerId>(c.id));
        EXPECT_EQ(static_cast<int>(d.id), c.id);
        EXPECT_EQ(d.abbreviation, c.abbreviation);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.position.x, c.x);
        EXPECT_EQ(d.position.y, c.y);
        EXPECT_EQ(d.position.z, c.z);
        EXPECT_EQ(d.frequencyLimit, c.limit);
    }
    // Only the low-frequency-effects speaker has a limit.
    for (int id = 1; id <= 21; ++id)
        EXPECT_EQ(SpeakerDescription(static_cast<SpeakerId>(id)).frequencyLimit, id == 5 ? 120.0f : -1.0f) << id;
}

TEST(AudioFormatTest, EqualityComparesRatesAndSpeakersOnly)
{
    AudioFormat const a = defaultFormat(2, 48000.0);
    AudioFormat const b = defaultFormat(2, 48000.0);
    // Each format builds its own description objects, so a == b shows that equality ignores them
    // and compares rate and speaker ids only.
    EXPECT_NE(a.speakerDescriptions[0], b.speakerDescriptions[0]);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == defaultFormat(2, 44100.0));
    EXPECT_FALSE(a == defaultFormat(1, 48000.0));
    EXPECT_FALSE(a == defaultFormat(12, 48000.0));

    // A NaN rate makes a format unequal to itself and counts as no rate.
    AudioFormat const nan = defaultFormat(2, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE(nan.hasRate());
    // Default formats compare equal even though neither has speakers or a rate.
    EXPECT_TRUE(AudioFormat{} == AudioFormat{});
    EXPECT_FALSE(AudioFormat{}.hasSpeakers());
    EXPECT_FALSE(AudioFormat{}.hasRate());
}

TEST(AudioFormatTest, CopiesShareDescriptionsUntilRebuilt)
{
    AudioFormat const original = defaultFormat(2, 48000.0);
    // A copy shares the description pointers with the original.
    AudioFormat const copy = original;
    EXPECT_EQ(copy.speakerDescriptions[1], original.speakerDescriptions[1]);

    auto const before = copy.speakerDescriptions[1];
    // updateSpeakerDescriptions runs on a const copy and gives it new description objects while
    // the original keeps the old ones, so each format rebuilds its list independently.
    copy.updateSpeakerDescriptions();
    EXPECT_NE(copy.speakerDescriptions[1], before);
    EXPECT_EQ(original.speakerDescriptions[1], before);
}

TEST(AudioFormatTest, TranslatorRewritesLongNamesOfKnownSpeakers)
{
    // g_translator must be empty on entry; it is a global callback applied to long names while a
    // description is built.
    EXPECT_FALSE(g_translator);
    g_translator = [](std::string const& name) {
        std::string upper = name;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return upper;
    };
    // The name is fixed at construction, so descriptions built while the translator is set keep
    // their upper-cased names after it is cleared.
    SpeakerDescription const left(SpeakerId::Left);
    SpeakerDescription const lfe(SpeakerId::LowFrequencyEffects);
    SpeakerDescription const undefined(SpeakerId::Undefined);
    g_translator = nullptr;

    EXPECT_EQ(left.name, "LEFT");
    EXPECT_EQ(left.abbreviation, "L");
    EXPECT_EQ(lfe.name, "LOW FREQUENCY EFFECTS");
    // The Undefined name and the abbreviations do not pass through the translator.
    EXPECT_EQ(undefined.name, "Undefined");
    // With the translator cleared, a new description gets the untranslated name.
    EXPECT_EQ(SpeakerDescription(SpeakerId::Left).name, "Left");
}

} // namespace
} // namespace quorv
