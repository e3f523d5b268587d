// Percentage display of a long loop, on standard output only.
#pragma once

// At item i of a loop over n items: when the fraction done, i/(n-1), has
// reached `next`, prints it as "%3.0f%%\r" and advances `next` (0 -> 0.05 ->
// 0.25 -> 0.75, then by 0.25). Starting from next = 0 a loop shows 0%, 5%,
// 25%, 75% and 100%.
void progress(int& i, double& next, int n);
