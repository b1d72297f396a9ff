// How long the event loop may go unanswered while a reader thread waits on a
// stalled server. A loop stuck in the server shows gaps of seconds; a
// sanitizer build runs several times slower, so it gets a wider bound that
// still tells the two apart.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEXKIT_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXKIT_TEST_SANITIZED 1
#endif

#ifdef VEXKIT_TEST_SANITIZED
constexpr long kEventLoopAnswerMs = 250;
#else
constexpr long kEventLoopAnswerMs = 50;
#endif
