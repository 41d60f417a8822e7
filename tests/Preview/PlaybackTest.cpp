// Playback: filled below.
