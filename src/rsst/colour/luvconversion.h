#ifndef BPT_RSST_COLOUR_LUVCONVERSION_H
#define BPT_RSST_COLOUR_LUVCONVERSION_H

// The RGB to CIE L*u*v* conversion of one colour, shared by the engine's input conversion
// (M_RSST::convertRgb2Luv), the zone means of the interactive stage and the refined mode.
// A colour whose Y is 0 (black) gives 0, 0, 0.

namespace bpt::colour {

// The exponents of the linearisation and of the cube root of L*.
constexpr double GAMMA = 2.22222222;
constexpr double LIGHTNESS_EXPONENT = 0.33333333;

void rgbToLuv(unsigned char red, unsigned char green, unsigned char blue, double& L, double& u, double& v);

// The steps of rgbToLuv, for its tests and the program that lists the roundings: the linear
// value (c / 255)^GAMMA of a byte, the colour's Y, and Y^LIGHTNESS_EXPONENT (the conversion
// takes it only where Y is at least 0.008856).
double linearValue(unsigned char c);
double luminance(unsigned char red, unsigned char green, unsigned char blue);
double lightnessRoot(unsigned char red, unsigned char green, unsigned char blue);

}  // namespace bpt::colour

#endif
