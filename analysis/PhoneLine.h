#pragma once

#include "analysis/Analysis.h"
#include "voicelib/phones/PhoneVocab.h"

#include <cstdint>
#include <string>
#include <vector>

/*
    The take's phone line from the phone recogniser's ids (one per 20 ms
    frame): an entry where a new valid phone begins, with its vowel class.

    An id is valid when it is not the blank, not negative, inside the
    vocabulary and names a non-empty text. Frame 0 adds time 0 when valid;
    every later frame i adds i / 50 s when its id is valid and differs from
    frame i - 1's id, whatever that was (a blank between two equal phones
    starts the second anew).

    Vowel classes, by the first code point of the phone's text (a malformed
    UTF-8 start counts as no vowel):
        1  a ɑ æ ɐ ʌ ä
        2  e ɛ ə ɘ ɚ ɜ ɝ ɞ œ ø
        3  i ɪ y ʏ ɨ
        4  o ɔ ɒ ɵ ɤ
        5  u ʊ ɯ ʉ
        0  anything else

    Pure functions, [[ any_thread ]].
*/

/** The vowel class 0..5 of a phone's text. */
uint8_t vowelClass(const std::string& phone);

/** The phone line of `ids` with vocabulary `vocab`. */
Analysis::PhoneLine makePhoneLine(const std::vector<int>& ids, const voice::PhoneVocab& vocab);
