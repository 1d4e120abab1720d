#pragma once

// One side of an audio processor: a speaker per channel and the sample rate.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorv {

enum class SpeakerId : std::int32_t {
    Undefined = 0,
    Mono = 1,
    Left = 2,
    Right = 3,
    Center = 4,
    LowFrequencyEffects = 5,
    LeftSurround = 6,
    RightSurround = 7,
    LeftOfCenter = 8,
    RightOfCenter = 9,
    Surround = 10,
    SideLeft = 11,
    SideRight = 12,
    TopMiddle = 13,
    TopFrontLeft = 14,
    TopFrontCenter = 15,
    TopFrontRight = 16,
    TopRearLeft = 17,
    TopRearCenter = 18,
    TopRearRight = 19,
    TopSideLeft = 20,
    TopSideRight = 21,
};

struct SpeakerDescription {
    explicit SpeakerDescription(SpeakerId id);

    struct Position {
        float x = 0.0f; // -1 left, +1 right
        float y = 0.0f; // +1 front, -1 rear
        float z = 0.0f; // 0 ear level, 1 top layer
    };

    SpeakerId id;
    Position position;
    float frequencyLimit = -1.0f; // Hz; -1 means none
    std::string abbreviation;
    std::string name; // passed through g_translator when it holds a function
};

struct AudioFormat {
    // Standard layout for 1 to 10 channels; other counts resize the list (new entries Undefined).
    // The sample rate is left as it was.
    void createDefaultChannelMapping(int n);
    // Rebuilds every description from the speaker list.
    void updateSpeakerDescriptions() const;

    int getNumChannels() const { return static_cast<int>(speakers.size()); }
    bool hasSpeakers() const { return !speakers.empty(); }
    bool hasRate() const { return sampleRate > 0.0; } // false for NaN

    // Rates equal as doubles (NaN equals nothing) and identical speaker lists; descriptions ignored.
    bool operator==(AudioFormat const& other) const
    {
        return sampleRate == other.sampleRate && speakers == other.speakers;
    }

    std::vector<SpeakerId> speakers;
    mutable std::vector<std::shared_ptr<SpeakerDescription>> speakerDescriptions;
    double sampleRate = 0.0;
};

} // namespace quorv
