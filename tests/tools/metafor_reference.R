# Fixed-effect meta-analysis of the two EWAS halves of tests/data/meta by
# metafor, the reference of the EWAS meta-analysis test:
#   Rscript tests/tools/metafor_reference.R [data-dir]
# writes <data-dir>/expected/ewas_halves_metafor.txt: probe, b, se, p of
# rma(yi, sei = se, method = "FE") per probe (nine significant digits).
suppressPackageStartupMessages(library(metafor))
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) > 0) args[1] else "tests/data/meta"
h1 <- read.table(file.path(dir, "ewas_half1.txt"), header = TRUE, stringsAsFactors = FALSE)
h2 <- read.table(file.path(dir, "ewas_half2.txt"), header = TRUE, stringsAsFactors = FALSE)
stopifnot(identical(h1$Probe, h2$Probe))
out <- data.frame(Probe = h1$Probe, b = NA, se = NA, p = NA)
for (j in seq_len(nrow(h1))) {
  fit <- rma(yi = c(h1$b[j], h2$b[j]), sei = c(h1$se[j], h2$se[j]), method = "FE")
  out$b[j] <- as.numeric(fit$beta)
  out$se[j] <- fit$se
  out$p[j] <- fit$pval
}
lines <- sprintf("%s\t%.9g\t%.9g\t%.9g", out$Probe, out$b, out$se, out$p)
writeLines(c("Probe\tb\tse\tp", lines), file.path(dir, "expected", "ewas_halves_metafor.txt"))
