/*
 * Turns speaker identifiers into descriptions and fills a format's speaker list with a default
 * layout. kSpeakers holds the position, abbreviation and untranslated name of each defined
 * identifier, and SpeakerDescription copies them, translating the name when g_translator holds a
 * function. createDefaultChannelMapping sizes the speaker list and copies one of the ten default
 * layouts over it when the count has one. It then calls updateSpeakerDescriptions, which rebuilds
 * one shared description per speaker so that the descriptions follow the list.
 */
#include "signal/AudioFormat.h"

#include "signal/Localization.h"

#include <algorithm>
#include <array>
#include <span>

namespace quorv {

namespace {

// Per-identifier constants; name is the untranslated text handed to g_translator.
struct SpeakerFacts {
    char const* abbreviation;
    char const* name;
    SpeakerDescription::Position position;
};

// Indexed by identifier - 1. Top rear left shares the position of top rear right.
constexpr std::array<SpeakerFacts, 21> kSpeakers{{
    {"M", "Mono", {0, 1, 0}},
    {"L", "Left", {-1, 1, 0}},
    {"R", "Right", {1, 1, 0}},
    {"C", "Center", {0, 1, 0}},
    {"LFE", "Low frequency effects", {0, -1, 0}},
    {"LS", "Left surround", {-1, -1, 0}},
    {"RS", "Right surround", {1, -1, 0}},
    {"LC", "Left of center", {-0.5f, 1, 0}},
    {"RC", "Right of center", {0.5f, 1, 0}},
    {"S", "Surround", {0, -1, 0}},
    {"SL", "Side left", {-1, 0, 0}},
    {"SR", "Side right", {1, 0, 0}},
    {"TM", "Top middle", {0, 0, 1}},
    {"TFL", "Top front left", {-1, 1, 1}},
    {"TFC", "Top front center", {0, 1, 1}},
    {"TFR", "Top front right", {1, 1, 1}},
    {"TRL", "Top rear left", {1, -1, 1}},
    {"TRC", "Top rear center", {0, -1, 1}},
    {"TRR", "Top rear right", {1, -1, 1}},
    {"TSL", "Top side left", {-1, 0, 1}},
    {"TSR", "Top side right", {1, 0, 1}},
}};

// Hz. Only the low frequency effects speaker gets a limit; every other description keeps -1.
constexpr float kLowFrequencyEffectsLimit = 120.0f;

using S = SpeakerId;
// Default layouts for 1 to 10 channels; constant tables, usable during static initialisation.
constexpr S kLayout1[] = {S::Mono};
constexpr S kLayout2[] = {S::Left, S::Right};
constexpr S kLayout3[] = {S::Left, S::Right, S::Center};
constexpr S kLayout4[] = {S::Left, S::Right, S::LeftSurround, S::RightSurround};
constexpr S kLayout5[] = {S::Left, S::Right, S::Center, S::LeftSurround, S::RightSurround};
constexpr S kLayout6[] = {S::Left, S::Right, S::Center, S::LowFrequencyEffects, S::LeftSurround, S::RightSurround};
constexpr S kLayout7[] = {S::Left,         S::Right,         S::Center,  S::LeftSurround,
                          S::RightSurround, S::SideLeft, S::SideRight};
constexpr S kLayout8[] = {S::Left,         S::Right,          S::Center,   S::LowFrequencyEffects,
                          S::LeftSurround, S::RightSurround, S::SideLeft, S::SideRight};
constexpr S kLayout9[] = {S::Left,      S::Right,     S::Center,      S::LeftSurround, S::RightSurround,
                          S::SideLeft,  S::SideRight, S::TopSideLeft, S::TopSideRight};
constexpr S kLayout10[] = {S::Left,        S::Right,         S::Center,   S::LowFrequencyEffects,
                           S::LeftSurround, S::RightSurround, S::SideLeft, S::SideRight,
                           S::TopSideLeft,  S::TopSideRight};
// Entry n - 1 is the layout for n channels, and each span carries its row's length, so n = 6
// copies exactly the six ids of kLayout6.
constexpr std::span<S const> kDefaultLayouts[] = {kLayout1, kLayout2, kLayout3, kLayout4, kLayout5,
                                                   kLayout6, kLayout7, kLayout8, kLayout9, kLayout10};

} // namespace

SpeakerDescription::SpeakerDescription(SpeakerId id_) : id(id_)
{
    auto const value = static_cast<std::int32_t>(id_);
    // Undefined (0) and any value above 21 keep the zero position, no frequency limit and the
    // placeholder names.
    if (value < 1 || value > static_cast<std::int32_t>(kSpeakers.size())) {
        abbreviation = "N/A";
        name = "Undefined";
        return;
    }
    // Center, value 4, reads kSpeakers[3].
    SpeakerFacts const& facts = kSpeakers[static_cast<std::size_t>(value - 1)];
    position = facts.position;
    abbreviation = facts.abbreviation;
    name = g_translator ? g_translator(facts.name) : std::string(facts.name);
    if (id_ == SpeakerId::LowFrequencyEffects)
        frequencyLimit = kLowFrequencyEffectsLimit;
}

void AudioFormat::createDefaultChannelMapping(int n)
{
    // A negative count is taken as a huge unsigned size: resize raises its length error.
    speakers.resize(static_cast<std::size_t>(n));
    // For counts above 10, earlier entries keep their ids and only entries added by resize are
    // Undefined; zero leaves an empty list.
    if (n >= 1 && n <= static_cast<int>(std::size(kDefaultLayouts)))
        std::ranges::copy(kDefaultLayouts[n - 1], speakers.begin());
    updateSpeakerDescriptions();
}

void AudioFormat::updateSpeakerDescriptions() const
{
    // Each speaker gets a new object, so a description that someone still holds keeps its old
    // values.
    speakerDescriptions.resize(speakers.size());
    for (std::size_t i = 0; i < speakers.size(); ++i)
        speakerDescriptions[i] = std::make_shared<SpeakerDescription>(speakers[i]);
}

} // namespace quorv
