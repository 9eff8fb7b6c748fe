// Plain arithmetic on points, sizes and rectangles shared by layout, gestures and rendering code.
#pragma once

#include "platform/base/Geometry.h"

// The value of pi these helpers use (the double nearest to it).
inline constexpr double kGeometryPi = 3.141592653589793;

base::Rect scaleRect(const base::Rect& rect, double factor);
base::Rect scaleRectXY(const base::Rect& rect, double factorX, double factorY);
base::Size scaleSize(base::Size size, double factor);
base::Point scalePoint(base::Point point, double factor);
base::Point addPoints(base::Point p, base::Point q);
base::Point subtractPoints(base::Point p, base::Point q);

// Euclidean distance; the sum of squares is rounded to float and its square root taken in float,
// which callers' tolerances were tuned against.
double distanceBetweenPoints(base::Point p, base::Point q);

// Raises to the minimum first, then lowers to the maximum: with minimum > maximum the result is the
// maximum; a NaN value comes back unchanged.
double clampValue(double value, double minimum, double maximum);

double radiansToDegrees(double radians);
double degreesToRadians(double degrees);

// The largest rectangle of the aspect ratio of size, centred in rect; a zero size gives the empty
// rectangle at rect's centre.
base::Rect aspectFitSizeInRect(const base::Rect& rect, base::Size size);

// For a point known to lie on the line through a and b: whether it lies between them (exact tests).
bool pointWithinSegmentBounds(base::Point a, base::Point b, base::Point point);

// Intersection of segments a-b and c-d. End points closer than 0.0001 count as shared; parallel
// segments closer than 0.01 count as collinear. The point is written only when the answer is true.
bool intersectSegments(base::Point a, base::Point b, base::Point c, base::Point d, base::Point* intersection);

// The point at distance t from a towards b (fromStart), or from b towards a; a when a = b.
base::Point pointAlongSegment(bool fromStart, base::Point a, base::Point b, double t);

// Intersection of the infinite lines p1-p2 and p3-p4 (non-finite for parallel lines).
base::Point intersectLines(base::Point p1, base::Point p2, base::Point p3, base::Point p4);

// The largest upright rectangle of aspect width:height centred in a width x height rectangle rotated
// by angle about its centre, in the unrotated rectangle's coordinates.
base::Rect largestRectInRotatedRect(double width, double height, double angle);
