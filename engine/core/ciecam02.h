// The CIECAM02 colour appearance model (CIE 159:2004) with the develop look's adaptation matrix:
// its third row is (0, 0, 1), and every develop cube is computed with it.
#pragma once

#include <memory>

struct CIECAM02ViewingConditions {
    double X, Y, Z;  // white point
    double Yb;       // background luminance factor
    double La;       // adapting luminance, cd/m^2
    int surround;    // 2 dim, 3 dark, 4 cut-sheet, anything else average
    double D;        // degree of adaptation; -1 computes it
};

struct CIECAM02Model {
    double Xw, Yw, Zw;
    double Rw, Gw, Bw;
    double La, Yb;
    double F, c, Nc;
    int surround;
    double n, Nbb, Ncb, z, FL, D;
    double Aw;
};

struct CIECAM02Correlates {
    double J, C, h, Q, M, s;
};

struct CIECAM02XYZ {
    double X, Y, Z;
};

std::unique_ptr<CIECAM02Model> CIECAM02Init(const CIECAM02ViewingConditions& conditions);
// Correlates of a colour; results are finite for any finite input (negative responses give 0).
CIECAM02Correlates CIECAM02Forward(const CIECAM02Model& model, const CIECAM02XYZ& xyz);
// The colour of a lightness, saturation and hue (degrees); finite for any finite input.
CIECAM02XYZ CIECAM02Reverse_Jsh(const CIECAM02Model& model, double J, double s, double h);
