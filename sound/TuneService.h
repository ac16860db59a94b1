/*
 * TuneService: the program's one music object (gMusic, 44100 Hz) and the global operations
 * on it: load, unload, render, loop mode; starting a tune from a raw-data resource; and the
 * sound stream's fill callback. Main thread only; no lock.
 */
#pragma once

#include <cstdint>

#include "music/MusicPlayer.h"
#include "platform/Resource.h"


// The music object: constructed before main (sample rate 44100), destroyed at exit.
extern tarnwhistle::MusicPlayer gMusic;
// One byte: a tune that playTuneResource loaded is in gMusic.
extern uint8_t tunePlaying;

// gMusic.loadFromMemory: non-zero on success.
int tuneLoad(const void* image, uint32_t size);
// gMusic.unload.
void tuneUnload();
// gMusic.renderSamples(buffer, count); the result passed through.
int tuneRender(int16_t* buffer, int32_t count);
// gMusic.setLooping(flag).
void tuneSetLoop(int32_t flag);

// Loads the raw-data resource `name` ("#103") of instance into gMusic and starts it
// looping. tunePlaying is cleared first and set only when the load succeeds. A missing
// resource or a rejected tune ends silently.
void playTuneResource(const Module* instance, const char* name);
// Unloads the tune if playTuneResource loaded one.
void stopTune();
// Fill callback for SoundStream: renders bytes >> 1 samples into buffer.
int fillFromTune(int16_t* buffer, uint32_t bytes);
