/*
 * ymtool play FILE... [options]: plays tunes in order (or shuffled) through the audio device,
 * each exactly as `render` with the same options writes it. On a terminal the PlayerScreen
 * shows the tune and takes keys; otherwise one progress line on standard output is updated
 * in place. Ctrl-C, SIGTERM, SIGHUP and SIGQUIT stop playing like q does.
 */
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>

#include "tools/ymtool/Inputs.h"
#include "tools/ymtool/PlaybackEngine.h"
#include "tools/ymtool/PlayerScreen.h"
#include "tools/ymtool/SoundOptions.h"

namespace {

// Printed before the shared sound options' help, with kHelpTail after.
const char kHelpHead[] =
    "Usage: ymtool play FILE... [options]\n"
    "Plays each FILE through the default audio device, exactly as 'ymtool render' with the\n"
    "same options would write it, rendering at least 200 ms ahead of the device on a thread\n"
    "of its own. On a terminal it shows file i of n, title, author, format, time and total\n"
    "with a bar, and per chip voice a level meter and the note it plays; keys:\n"
    "  space pause, Left/Right seek 5 s, Down/Up 30 s, n/p next/previous file,\n"
    "  l loop on/off, r repeat the list on/off, h hi-fi on/off, 1/2/3 mute voice A/B/C\n"
    "  on/off (the meter still shows it), q or Escape quit.\n"
    "A FILE may be a folder (searched recursively in path order; files that are not tunes\n"
    "are skipped, broken ones reported), a playlist (.m3u, .m3u8) or '-' (standard input);\n"
    "an archive gives each of its tunes. MIX1 tunes (no chip data to play) and audio files\n"
    "(FLAC, Ogg, WAV, MP3: play plays YM tunes only) are refused, and a last line counts\n"
    "them. Without a terminal for the keys it prints one progress\n"
    "line, updated in place on a terminal, or a plain line per file into a log.\n"
    "\n";

const char kHelpTail[] =
    "  --shuffle           play the files in a random order (in the order given)\n"
    "  --repeat            play the list again from the start after its end (off)\n"
    "  --member N          only the Nth tune of each archive, 1.. (every tune)\n"
    "  -h, --help          this help\n"
    "\n"
    "Environment: SDL_AUDIODRIVER chooses the audio driver (SDL's choice).\n"
    "Exit codes: 0 played or stopped, 1 no audio device or a FILE refused by the loader,\n"
    "2 bad usage or an unreadable FILE.\n";

// Ids that parseOptions hands back to the option callback for play's own options.
constexpr int kShuffle = 1;
constexpr int kRepeat = 2;
constexpr int kMember = 3;
// Both screen_->poll and waitTick take this long per loop turn, so kPlainEveryTicks × kTickMs
// gives the one-second rate of the plain line.
constexpr int kTickMs = 50;           // screen refresh and key wait
constexpr int kPlainEveryTicks = 20;  // progress line without a terminal: once a second
constexpr int64_t kSmallSeekSeconds = 5;
constexpr int64_t kBigSeekSeconds = 30;

// Written only by the handler; as a volatile sig_atomic_t, that write is seen by the tick loop,
// which checks it once per tick.
volatile std::sig_atomic_t gStopSignal = 0;

void onStopSignal(int) {
    gStopSignal = 1;
}

// One playable tune, an archive giving one Track per member; the path is reopened with its member
// each time it plays.
struct Track {
    std::string path;
    int member = 0;                     // the tune of an archive, 0-based as the library counts
    std::string title, author, format;  // title: the file's name when it carries none
    unsigned masterClock = 0;
};

// What playTrack reports to run: Ended and Next go forward, Previous goes back, and Quit ends the
// list.
enum class Outcome { Ended, Next, Previous, Quit };

// Plays Tracks one at a time through the borrowed engine and optional screen. loop_, hifi_ and
// mute_ start from the options, can be toggled by keys, and hold for every later open, so a toggle
// carries over to the next tune.
class Player {
  public:
    Player(const SoundOptions& options, std::vector<Track> tracks, PlaybackEngine& engine,
           PlayerScreen* screen, bool repeat, bool plainOnTerminal)
        : o_(options),
          repeat_(repeat),
          plainOnTerminal_(plainOnTerminal),
          tracks_(std::move(tracks)),
          engine_(engine),
          screen_(screen),
          loop_(options.loop),
          hifi_(options.settings.quality == 1),
          mute_(options.settings.mute) {}

    // Plays the list; true when it ran to its end, false when stopped.
    bool run() {
        for (size_t i = 0; i < tracks_.size();) {
            const Outcome outcome = playTrack(i);
            if (outcome == Outcome::Quit) return false;
            if (outcome == Outcome::Previous) {
                // Previous from the first track wraps to the last with repeat on; without it the
                // first track plays again.
                i = i > 0 ? i - 1 : (repeat_ ? tracks_.size() - 1 : 0);
            } else {
                ++i;
            }
            // Repeat: the list again; a list where nothing opens would spin, so it ends.
            if (i == tracks_.size() && repeat_ && failures_ < static_cast<int>(tracks_.size())) {
                i = 0;
                failures_ = 0;
            }
        }
        return true;
    }

    int failures() const { return failures_; }

  private:
    // The options' settings with the loop (through withLoop), quality and mute as they stand now.
    tw_settings settings() const {
        tw_settings s = withLoop(o_, loop_);
        s.quality = hifi_ ? 1 : 0;
        s.mute = mute_;
        return s;
    }

    // Opens track i with the settings in force; prints why not and returns false.
    bool open(size_t i, tw::Tune& tune, int64_t& end) {
        tw_settings s = settings();
        s.member = tracks_[i].member;
        const OpenResult opened = openTune(tracks_[i].path, s, tune);
        if (opened.code != kExitOk) {
            if (screen_ != nullptr) screen_->close();
            complain(opened.message);
            ++failures_;
            return false;
        }
        end = tune.length();  // -1 with the loop on
        return true;
    }

    Outcome playTrack(size_t i) {
        tw::Tune tune;
        int64_t end = -1;
        // A track that will not open is skipped like n.
        if (!open(i, tune, end)) return Outcome::Next;
        const int rate = o_.settings.sample_rate;
        // The start in frames: a 1.5 s start at 44100 Hz is 66150.
        engine_.play(std::move(tune), static_cast<int64_t>(o_.startSeconds * rate), end);
        announced_ = false;
        for (int tick = 0;; ++tick) {
            if (gStopSignal) return Outcome::Quit;
            const PlayerKey key = screen_ != nullptr ? screen_->poll(kTickMs) : waitTick();
            // Read once per tick, so seeks and the screen use the same position.
            const int64_t here = engine_.position();
            switch (key) {
                case PlayerKey::Quit:
                    return Outcome::Quit;
                case PlayerKey::Next:
                    return Outcome::Next;
                case PlayerKey::Previous:
                    return Outcome::Previous;
                case PlayerKey::Pause:
                    engine_.setPaused(!engine_.paused());
                    break;
                case PlayerKey::Back5:
                    // Backward seeks stop at 0: at 3 s, Left goes to 0, not -2 s.
                    engine_.seek(std::max<int64_t>(0, here - kSmallSeekSeconds * rate));
                    break;
                case PlayerKey::Forward5:
                    engine_.seek(here + kSmallSeekSeconds * rate);
                    break;
                case PlayerKey::Back30:
                    engine_.seek(std::max<int64_t>(0, here - kBigSeekSeconds * rate));
                    break;
                case PlayerKey::Forward30:
                    engine_.seek(here + kBigSeekSeconds * rate);
                    break;
                // Only run reads repeat_, so this changes what happens at the end of the list, not
                // the track playing now.
                case PlayerKey::Repeat:
                    repeat_ = !repeat_;
                    break;
                case PlayerKey::MuteA:
                case PlayerKey::MuteB:
                case PlayerKey::MuteC:
                case PlayerKey::Loop:
                case PlayerKey::HiFi: {
                    if (key == PlayerKey::Loop) {
                        loop_ = !loop_;
                    } else if (key == PlayerKey::HiFi) {
                        hifi_ = !hifi_;
                    } else {
                        // Relies on MuteA, MuteB and MuteC following each other in PlayerKey:
                        // MuteB gives bit 1, mask 2, and a second press clears the bit.
                        mute_ ^= 1 << (static_cast<int>(key) - static_cast<int>(PlayerKey::MuteA));
                    }
                    // The tune again with the new settings, from where it plays.
                    tw::Tune again;
                    // A reopen that fails ends playing altogether; open has already closed the
                    // screen and reported why.
                    if (!open(i, again, end)) return Outcome::Quit;
                    engine_.replace(std::move(again), end);
                    break;
                }
                case PlayerKey::None:
                    break;
            }
            // Checked after the key, so a key pressed on the last tick is still handled first.
            if (engine_.finished()) return Outcome::Ended;
            if (screen_ != nullptr) {
                screen_->draw(state(i));
            } else if (tick % kPlainEveryTicks == 0) {
                plainLine(i);
            }
        }
    }

    PlayerKey waitTick() {
        usleep(kTickMs * 1000);
        return PlayerKey::None;
    }

    // A fresh snapshot for each draw; engine_.voices fills s.voices and returns how many it
    // filled.
    ScreenState state(size_t i) const {
        ScreenState s;
        s.index = static_cast<int>(i + 1);
        s.count = static_cast<int>(tracks_.size());
        s.title = tracks_[i].title;
        s.author = tracks_[i].author;
        s.format = tracks_[i].format;
        s.rateHz = o_.settings.sample_rate;
        s.position = engine_.position();
        s.end = engine_.end();
        s.paused = engine_.paused();
        s.loop = loop_;
        s.repeat = repeat_;
        s.file = fileStem(tracks_[i].path);
        s.hifi = hifi_;
        s.mute = mute_;
        s.voiceCount = engine_.voices(s.voices);
        s.masterClock = tracks_[i].masterClock;
        s.underruns = engine_.underruns();
        s.deviceLost = engine_.deviceLost();
        return s;
    }

    // Without the player screen: on a terminal one line rewritten in place (a carriage
    // return and spaces, no escape sequences); into a file or pipe one plain line per file.
    void plainLine(size_t i) {
        const int rate = o_.settings.sample_rate;
        const int64_t end = engine_.end();
        const std::string title = printableText(tracks_[i].title, 60);
        char line[256];
        if (!plainOnTerminal_) {
            // announced_ is cleared each time playTrack starts, so a log gets exactly one line per
            // file.
            if (announced_) return;
            announced_ = true;
            std::snprintf(line, sizeof line, "file %zu of %zu: %s (%s)\n", i + 1, tracks_.size(),
                          title.c_str(), end >= 0 ? clockText(end, rate).c_str() : "endless");
            std::fputs(line, stdout);
            std::fflush(stdout);
            return;
        }
        std::snprintf(line, sizeof line, "%s / %s  file %zu of %zu  %s",
                      clockText(engine_.position(), rate).c_str(),
                      end >= 0 ? clockText(end, rate).c_str() : "endless", i + 1, tracks_.size(),
                      title.c_str());
        std::string text = line;
        const size_t width = text.size();
        // Spaces cover what is left of a longer previous line: after 50 characters, a 46-character
        // line gets 4.
        if (width < lastWidth_) text += std::string(lastWidth_ - width, ' ');
        lastWidth_ = width;
        std::printf("\r%s", text.c_str());
        std::fflush(stdout);
    }

    // A reference: the options must outlive the Player.
    const SoundOptions& o_;
    bool repeat_;
    bool plainOnTerminal_;
    bool announced_ = false;  // the plain line of the file playing now was written
    size_t lastWidth_ = 0;    // of the line on the terminal
    std::vector<Track> tracks_;
    PlaybackEngine& engine_;
    PlayerScreen* screen_;
    bool loop_;
    bool hifi_;
    int mute_;  // voices left out of the mix: bit 0 voice A (keys 1, 2, 3)
    int failures_ = 0;
};

// The kind of audio file `path` holds, by its first bytes ("" for none of these): what a
// playlist of a collection's converted files leads to.
std::string audioKind(const std::string& path) {
    // Reads the first 4 bytes and compares each signature over its own length (3 for "ID3"); a
    // file shorter than 4 bytes, or one that cannot be opened, gives "".
    char head[4] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got < 4) return "";
    const struct {
        const char* magic;
        const char* kind;
    } kinds[] = {{"fLaC", "FLAC"}, {"OggS", "Ogg"}, {"RIFF", "WAV"}, {"ID3", "MP3"}};
    for (const auto& k : kinds) {
        if (std::memcmp(head, k.magic, std::strlen(k.magic)) == 0) return k.kind;
    }
    return "";
}

// The tracks of the FILEs that open: every tune of an archive (or the --member one);
// refusals are reported and counted in `refused`. Returns the worst exit code.
int collectTracks(const std::vector<InputFile>& files, const SoundOptions& o, int64_t member,
                  std::vector<Track>& tracks, int& refused) {
    // The worst code is the largest, so a usage code of 2 outweighs a load failure of 1; every
    // refusal is printed when it happens.
    int worst = kExitOk;
    const auto refuse = [&](const std::string& message, int code) {
        complain(message);
        worst = std::max(worst, code);
        ++refused;
    };
    for (const InputFile& input : files) {
        const std::string& path = input.path;
        const std::string kind = audioKind(path);
        if (!kind.empty()) {
            refuse(path + ": a " + kind + " file: ymtool play plays YM tunes only (and their LZH " +
                       "archives); play it with an audio player",
                   kExitLoadFailed);
            continue;
        }
        tw::Tune tune;
        OpenResult opened = openTune(path, o.settings, tune);
        if (opened.code != kExitOk) {
            refuse(opened.message, opened.code);
            continue;
        }
        // A member count of 0 is taken as one tune.
        const int count = std::max(1, tune.info().member_count);
        // `member` is --member's 1-based value, 0 when it is not given; asking for the 3rd tune of
        // a 2-tune archive refuses the file.
        if (member > count) {
            refuse(path + ": --member " + std::to_string(member) + ": it holds " +
                       std::to_string(count) + (count > 1 ? " tunes" : " tune"),
                   kExitLoadFailed);
            continue;
        }
        // To the library's 0-based count: --member 2 gives m = 1.
        const int first = member > 0 ? static_cast<int>(member - 1) : 0;
        const int last = member > 0 ? first : count - 1;
        for (int m = first; m <= last; ++m) {
            tw_settings s = o.settings;
            s.member = m;
            const std::string where =
                path + (count > 1 ? " (tune " + std::to_string(m + 1) + ")" : "");
            // Tune 0 is the one already opened with the settings as given; only later members are
            // opened again.
            if (m > 0 && openTune(path, s, tune).code != kExitOk) {
                refuse(where + ": cannot be opened", kExitLoadFailed);
                continue;
            }
            const tw_info info = tune.info();
            if (!playable(info)) {
                refuse(where + ": a MIX1 tune holds sampled sound only, no chip data to play: " +
                           "not played",
                       kExitLoadFailed);
                continue;
            }
            const TuneTexts texts = tuneTexts(tune, path);
            tracks.push_back(
                {path, m, texts.title, texts.author,
                 std::string(tune.text("format")) + " (" + std::string(tune.text("driver")) + ")",
                 info.master_clock});
        }
    }
    return worst;
}

// Example: a count of 1 gives "the sound ran dry 1 time (the player fell behind the device)".
std::string ranDry(uint64_t count) {
    return "the sound ran dry " + std::to_string(count) + (count == 1 ? " time" : " times") +
           " (the player fell behind the device)";
}

}  // namespace

int ymtoolPlay(int argc, char** argv) {
    SoundOptions o;
    std::vector<std::string> files;
    bool help = false;
    bool shuffle = false;
    bool repeat = false;
    int64_t member = 0;
    std::vector<OptionSpec> specs = soundOptionSpecs(false);
    specs.push_back({"shuffle", 0, false, kShuffle});
    specs.push_back({"repeat", 0, false, kRepeat});
    specs.push_back({"member", 0, true, kMember});
    // Each branch returns whether its value was accepted; the assignments to shuffle and repeat
    // yield true.
    if (!parseOptions("play", argc, argv, specs, files, help, [&](int id, const std::string& v) {
            if (id == kShuffle) return shuffle = true;
            if (id == kRepeat) return repeat = true;
            if (id == kMember) return parseInt("--member", v, 1, 65535, member);
            return soundOption(id, v, o);
        })) {
        return kExitUsage;
    }
    if (help) {
        std::cout << kHelpHead << kSoundOptionsHelp << kHelpTail;
        return kExitOk;
    }
    if (files.empty()) {
        complain("play: give at least one FILE (see 'ymtool play --help')");
        return kExitUsage;
    }
    if (!checkSoundOptions(o)) return kExitUsage;
    std::vector<InputFile> inputs;
    // Playlists are expanded here; an unreadable folder or playlist counts as bad usage.
    if (!expandInputs(files, true, inputs)) return kExitUsage;
    std::vector<Track> tracks;
    int refused = 0;
    const int worst = collectTracks(inputs, o, member, tracks, refused);
    // Of several tunes, the last line counts the refusals, so that a long list's first
    // messages are not lost.
    const int tunes = refused + static_cast<int>(tracks.size());
    // Printed only when more than one tune was tried, at the very end after all other messages.
    const auto countRefused = [&] {
        if (refused > 0 && tunes > 1) {
            complain("play: " + std::to_string(refused) + " of " + std::to_string(tunes) +
                     " tunes refused");
        }
    };
    if (tracks.empty()) {
        if (worst == kExitOk) complain("play: no tunes found");
        countRefused();
        // Nothing playable but no error code means every FILE was empty of tunes, which still
        // exits as a load failure.
        return worst == kExitOk ? kExitLoadFailed : worst;
    }
    // Seeded from random_device, so each run gives a new order.
    if (shuffle) std::shuffle(tracks.begin(), tracks.end(), std::mt19937(std::random_device()()));

    gStopSignal = 0;
    struct sigaction stop = {};
    stop.sa_handler = onStopSignal;
    // Ctrl-C, SIGTERM, a closed terminal and Ctrl-\ stop playing like q (the terminal is
    // restored on the way out).
    const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    constexpr int kStopSignals = sizeof stopSignals / sizeof stopSignals[0];
    struct sigaction before[kStopSignals];
    // Handlers are installed only once the list is known; the previous ones are saved in `before`
    // and put back on each return after this point.
    for (int n = 0; n < kStopSignals; ++n) sigaction(stopSignals[n], &stop, &before[n]);

    bool ended = false;
    uint64_t underruns = 0;
    int failures = 0;
    {
        // Engine, screen and player live only in this block, so they are gone before the handlers
        // are restored and the last line is printed.
        PlaybackEngine engine(o.settings.sample_rate, o.settings.channels);
        std::string why;
        if (!engine.openDevice(why)) {
            complain(
                "play: no sound device could be opened (check SDL_AUDIODRIVER and the sound "
                "server): " +
                why);
            for (int n = 0; n < kStopSignals; ++n) sigaction(stopSignals[n], &before[n], nullptr);
            return kExitLoadFailed;
        }
        PlayerScreen screen;
        const bool outputIsTerminal = isatty(STDOUT_FILENO) != 0;
        // The player screen needs keys from a terminal and output to one; with output alone on a
        // terminal, the plain line is rewritten in place.
        const bool onTerminal = isatty(STDIN_FILENO) && outputIsTerminal && screen.open();
        Player player(o, std::move(tracks), engine, onTerminal ? &screen : nullptr, repeat,
                      outputIsTerminal);
        ended = player.run();
        underruns = engine.underruns();
        failures = player.failures();
        screen.close();
        // Ends the line that was rewritten in place, so the last word starts on a line of its own.
        if (!onTerminal && outputIsTerminal) std::printf("\n");
    }
    for (int n = 0; n < kStopSignals; ++n) sigaction(stopSignals[n], &before[n], nullptr);
    std::printf("%s\n", ended ? "end of song" : "stopped");
    std::fflush(stdout);
    if (underruns > 0) complain("play: " + ranDry(underruns));
    countRefused();
    // A tune that failed to open during play gives 1; otherwise the worst code from collecting the
    // tracks.
    return failures > 0 ? kExitLoadFailed : worst;
}
