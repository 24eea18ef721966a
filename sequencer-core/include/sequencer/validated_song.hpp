// A song that validate_song has accepted, as one call hands it to the steps inside it so they
// do not check it again. Only checked_song makes one. It refers to the song, which must outlive
// it and stay unchanged; a changed copy is a new song and is checked again.
//
//   auto checked = sequencer::checked_song(performed);
//   if (!checked) return fail(checked.error().message);
//   inner_step(*checked);   // reads checked->song(), validates nothing
#pragma once

#include <expected>

#include "sequencer/song.hpp"

namespace sequencer {

class ValidatedSong;

std::expected<ValidatedSong, SongError> checked_song(const Song& song);
// A temporary would be gone before the checked song is read.
std::expected<ValidatedSong, SongError> checked_song(const Song&& song) = delete;

class ValidatedSong {
public:
    const Song& song() const { return *song_; }
    const Song* operator->() const { return song_; }

private:
    explicit ValidatedSong(const Song& song) : song_(&song) {}
    friend std::expected<ValidatedSong, SongError> checked_song(const Song& song);

    const Song* song_;
};

// The song behind either form, for a step written once for a checked and an unchecked input.
inline const Song& song_of(const Song& song) { return song; }
inline const Song& song_of(const ValidatedSong& checked) { return checked.song(); }

inline std::expected<ValidatedSong, SongError> checked_song(const Song& song) {
    if (auto ok = validate_song(song); !ok) return std::unexpected(ok.error());
    return ValidatedSong(song);
}

// A checked song needs no second check: a step written for either form takes it through this.
inline std::expected<ValidatedSong, SongError> checked_song(const ValidatedSong& checked) {
    return checked;
}

}  // namespace sequencer
