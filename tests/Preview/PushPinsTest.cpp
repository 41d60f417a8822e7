// Pins: filled below.
