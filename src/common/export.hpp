/*
 * Keeps marked symbols exported even when compiled with hidden default visibility.
 */
#pragma once
#define VELQUOR_EXPORT __attribute__((visibility("default")))
