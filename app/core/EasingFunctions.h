// Easing curves of value animations: single-precision x in 0..1 to progress in 0..1.
#pragma once

// 0.5 - 0.5*cos(x*pi) in single precision; 0 below 0, 1 above 1 and for NaN, so the animated value
// never leaves its range.
float easeInOutCosine(float x);
// 1 - (1 - x)^5; 0 below 0, 1 above 1.
float easeOutQuintic(float x);
// x^5; 0 below 0, 1 above 1.
float easeInQuintic(float x);
