// Drivers of the library's other distribution families, in the calling
// style of cdfchi and cdft (see cdf_chisq_t.h): every argument by address,
// *which chooses the value computed from the others, *status and *bound
// report the outcome. Status 4 means that the second pair that must sum to
// 1 (X + Y, or PR + OMPR) does not.
#pragma once

// Beta with shapes A, B. which 1: P, Q; 2: X, Y; 3: A; 4: B.
void cdfbet(int* which, double* p, double* q, double* x, double* y, double* a, double* b, int* status,
            double* bound);
// Binomial: S successes in XN trials, success probability PR, OMPR = 1 - PR.
// which 1: P, Q; 2: S; 3: XN; 4: PR, OMPR.
void cdfbin(int* which, double* p, double* q, double* s, double* xn, double* pr, double* ompr,
            int* status, double* bound);
// F with DFN and DFD degrees of freedom. which 1: P, Q; 2: F; 3: DFN; 4: DFD.
void cdff(int* which, double* p, double* q, double* f, double* dfn, double* dfd, int* status,
          double* bound);
// Noncentral F with noncentrality PHONC. which 1: P, Q; 2: F; 3: DFN; 4: DFD;
// 5: PHONC.
void cdffnc(int* which, double* p, double* q, double* f, double* dfn, double* dfd, double* phonc,
            int* status, double* bound);
// Gamma: P = P(SHAPE, X * SCALE). which 1: P, Q; 2: X; 3: SHAPE; 4: SCALE.
void cdfgam(int* which, double* p, double* q, double* x, double* shape, double* scale, int* status,
            double* bound);
// Negative binomial: S failures before the XN-th success. which 1: P, Q;
// 2: S; 3: XN; 4: PR, OMPR.
void cdfnbn(int* which, double* p, double* q, double* s, double* xn, double* pr, double* ompr,
            int* status, double* bound);
// Normal. which 1: P, Q; 2: X; 3: MEAN; 4: SD.
void cdfnor(int* which, double* p, double* q, double* x, double* mean, double* sd, int* status,
            double* bound);
// Poisson with mean XLAM. which 1: P, Q; 2: S; 3: XLAM.
void cdfpoi(int* which, double* p, double* q, double* s, double* xlam, int* status, double* bound);
// Noncentral chi-square with noncentrality PNONC. which 1: P, Q; 2: X; 3: DF;
// 4: PNONC.
void cdfchn(int* which, double* p, double* q, double* x, double* df, double* pnonc, int* status,
            double* bound);
