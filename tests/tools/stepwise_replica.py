"""An independent Python replica of the stepwise probe selection rules, for
the references of the DAVARI tests (tests/tools/make_davari_fixture.py).

select(y, C, p_marginal, p_thresh, fdr_thresh, forward_only, rsq_thresh)
    y          trait (n), used as given
    C          n x k candidate values (missing already replaced by the mean)
    p_marginal the candidates' marginal p-values, candidates in ascending p
returns (selected, removed): candidate indices, each ascending, or None when
the seed fails its test.

Rules:
  - seed: the candidate with the smallest marginal p below 1 (the first one
    when none is below 1); p mode when p_thresh > 0 (seed p < p_thresh),
    else q-value mode (seed q < fdr_thresh); q-values are Benjamini-Hochberg
    over the candidates' marginal p-values.
  - forward step: model [1, selected]; adjusted R^2 from R^2 = 1 - RSS/TSS
    (TSS about the mean); stop (no change) when above rsq_thresh. Each
    remaining candidate is residualised on the model; a candidate whose
    residual sum of squares is not above 1e-10 of its centred sum of squares
    is untested; the slope of the model residual on the candidate residual
    (through the origin) gets t = b/se with n - s - 2 degrees of freedom,
    two-sided. The smallest p (first of ties) enters when p <= p_thresh
    (p_thresh >= 0) or its q over the step's tested p-values <= fdr_thresh;
    otherwise every remaining candidate is removed and selection ends.
  - backward step (unless forward only), while more than one is selected:
    Wald chi-square p of each coefficient in the joint model (sigma^2 =
    RSS/(n - s - 1)); the largest p (first of ties) leaves when p > p_thresh
    (or q > fdr_thresh); the adjusted R^2 of the last model fitted is
    returned, and when it exceeds rsq_thresh the remaining candidates are all
    removed.
"""
import numpy as np
from scipy import stats


def bh(p):
    p = np.asarray(p, dtype=float)
    m = len(p)
    ranks = stats.rankdata(p)  # average ranks for ties
    q = p * m / ranks
    order = np.argsort(-ranks, kind='stable')
    out = np.empty(m)
    running = np.inf
    for i in order:
        running = min(running, q[i])
        out[i] = running
    return np.minimum(out, 1.0)


def _fit(y, C, chosen):
    n = len(y)
    Z = np.column_stack([np.ones(n)] + [C[:, j] for j in chosen])
    ZtZ = Z.T @ Z
    w = np.linalg.eigvalsh(ZtZ)
    if np.min(np.abs(w)) < 1e-8:
        return None
    inv = np.linalg.inv(ZtZ)
    b = inv @ Z.T @ y
    e = y - Z @ b
    tss = np.sum((y - y.mean()) ** 2)
    r2 = 1 - e @ e / tss
    s = len(chosen)
    adj = 1 - (1 - r2) * (n - 1) / (n - s - 1)
    return Z, inv, b, e, adj


def _forward(y, C, chosen, pool, removed, p_thresh, fdr_thresh, rsq_thresh):
    f = _fit(y, C, chosen)
    if f is None:
        removed.append(chosen.pop())
        return False
    Z, inv, b, e, adj = f
    if adj > rsq_thresh:
        return False
    n = len(y)
    s = len(chosen)
    ps = []
    for j in pool:
        x = C[:, j]
        xr = x - Z @ (inv @ (Z.T @ x))
        if not xr @ xr > 1e-10 * np.sum((x - x.mean()) ** 2):
            ps.append(None)
            continue
        sxx, sxy, syy = xr @ xr, xr @ e, e @ e
        slope = sxy / sxx
        df = n - s - 2
        se = np.sqrt((syy / sxx - slope ** 2) / df)
        ps.append(2 * stats.t.sf(abs(slope / se), df))
    tested = [i for i, p in enumerate(ps) if p is not None]
    if tested:
        best = min(tested, key=lambda i: (ps[i], i))
        if p_thresh >= 0:
            enters = ps[best] <= p_thresh
        else:
            q = bh([ps[i] for i in tested])
            enters = q[tested.index(best)] <= fdr_thresh
    else:
        enters = False
    if not enters:
        removed.extend(pool)
        pool.clear()
        return False
    chosen.append(pool.pop(best))
    return True


def _backward(y, C, chosen, removed, p_thresh, fdr_thresh):
    adj = 0.0
    n = len(y)
    while len(chosen) > 1:
        f = _fit(y, C, chosen)
        if f is None:
            raise RuntimeError('singular model in the backward step')
        Z, inv, b, e, adj = f
        s = len(chosen)
        sigma2 = e @ e / (n - s - 1)
        p = [stats.chi2.sf((b[j + 1] / np.sqrt(sigma2 * inv[j + 1, j + 1])) ** 2, 1) for j in range(s)]
        worst = max(range(s), key=lambda i: (p[i], -i))
        drop = p[worst] > p_thresh if p_thresh >= 0 else bh(p)[worst] > fdr_thresh
        if not drop:
            break
        removed.append(chosen.pop(worst))
    return adj


def select(y, C, p_marginal, p_thresh, fdr_thresh, forward_only, rsq_thresh):
    k = C.shape[1]
    below = [j for j in range(k) if p_marginal[j] < 1]
    seed = min(below, key=lambda j: (p_marginal[j], j)) if below else 0
    if p_thresh > 0:
        if not p_marginal[seed] < p_thresh:
            return None
    elif not bh(p_marginal)[seed] < fdr_thresh:
        return None
    chosen = [seed]
    pool = [j for j in range(k) if j != seed]
    removed = []
    while pool:
        if not _forward(y, C, chosen, pool, removed, p_thresh, fdr_thresh, rsq_thresh):
            removed.extend(pool)
            pool.clear()
            break
        if forward_only:
            continue
        adj = _backward(y, C, chosen, removed, p_thresh, fdr_thresh)
        if adj > rsq_thresh:
            removed.extend(pool)
            pool.clear()
    return sorted(chosen), sorted(removed)
