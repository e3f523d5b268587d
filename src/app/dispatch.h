// The choice of the one analysis a run performs: a fixed priority order over
// the action options, each step a condition and the driver call it makes.
#pragma once

#include <vector>

#include "app/setting_refs.h"
#include "app/settings.h"
#include "moment/drivers.h"
#include "omics/analyses/drivers.h"
#include "omics/data/drivers.h"
#include "qtl/drivers.h"
#include "summary/drivers.h"
#include "vqtl_module/drivers.h"

// The drivers the dispatch calls; a default-constructed table holds the real
// ones, and a test may put recording functions in their place.
struct AnalysisDrivers {
  decltype(&Module_vqtl_svlm) module_vqtl_svlm = &Module_vqtl_svlm;
  decltype(&Module_vqtl_drm) module_vqtl_drm = &Module_vqtl_drm;
  decltype(&EFILE::merge_beed) merge_beed = &EFILE::merge_beed;
  decltype(&EFILE::make_beed) make_beed = &EFILE::make_beed;
  decltype(&EFILE::make_bld) make_bld = &EFILE::make_bld;
  decltype(&EFILE::make_efile) make_efile = &EFILE::make_efile;
  decltype(&EFILE::make_erm) make_erm = &EFILE::make_erm;
  decltype(&EFILE::zur) zur = &EFILE::zur;
  decltype(&EFILE::moment_exact) moment_exact = &EFILE::moment_exact;
  decltype(&EFILE::moment) moment = &EFILE::moment;
  decltype(&BFILE::moment_gwas) moment_gwas = &BFILE::moment_gwas;
  decltype(&EFILE::mlma) mlma = &EFILE::mlma;
  decltype(&EFILE::pca) pca = &EFILE::pca;
  decltype(&EFILE::diff) diff = &EFILE::diff;
  decltype(&EFILE::update_epifile) update_epifile = &EFILE::update_epifile;
  decltype(&EFILE::getRefactor) getRefactor = &EFILE::getRefactor;
  decltype(&EFILE::assoc) assoc = &EFILE::assoc;
  decltype(&EFILE::linear) linear = &EFILE::linear;
  decltype(&EFILE::logistic) logistic = &EFILE::logistic;
  decltype(&EFILE::EWAS_simu2) EWAS_simu2 = &EFILE::EWAS_simu2;
  decltype(&EFILE::EWAS_simu) EWAS_simu = &EFILE::EWAS_simu;
  decltype(&EFILE::reverse_causal_simu) reverse_causal_simu = &EFILE::reverse_causal_simu;
  decltype(&EFILE::fit_reml) fit_reml = &EFILE::fit_reml;
  decltype(&EFILE::extract_inden_probes) extract_inden_probes = &EFILE::extract_inden_probes;
  decltype(&EFILE::getPrbVarianceMean) getPrbVarianceMean = &EFILE::getPrbVarianceMean;
  decltype(&EFILE::blup_probe) blup_probe = &EFILE::blup_probe;
  decltype(&EFILE::scoreIndividuals) scoreIndividuals = &EFILE::scoreIndividuals;
  decltype(&VQTL::V_QTL) V_QTL = &VQTL::V_QTL;
  decltype(&VQTL::eQTL_MLM) eQTL_MLM = &VQTL::eQTL_MLM;
  decltype(&VQTL::eQTL) eQTL = &VQTL::eQTL;
  decltype(&VQTL::ssQTL) ssQTL = &VQTL::ssQTL;
  decltype(&PERMU::permu_sqtl) permu_sqtl = &PERMU::permu_sqtl;
  decltype(&VQTL::sQTL) sQTL = &VQTL::sQTL;
  decltype(&QPX::query_besd) query_besd = &QPX::query_besd;
  decltype(&QPX::meta) meta = &QPX::meta;
  decltype(&QPX::meta_gwas) meta_gwas = &QPX::meta_gwas;
  decltype(&QPX::make_besd) make_besd = &QPX::make_besd;
  decltype(&QPX::gc_ewas) gc_ewas = &QPX::gc_ewas;
};

// One step of the priority order.
struct DispatchStep {
  const char* step;  // its number in the order ("1", ..., "11a", "11b", ..., "34")
  // The settings of the options that ask for the analysis (--zur, the four
  // options of the BESD rewrite, ...); the steps of one analysis share them.
  std::vector<SettingRef> asks;
  // The other settings its condition reads (--befile for DAVARI on omics
  // data, --permutation for the permutation sQTL, ...).
  std::vector<SettingRef> picks;
  bool (*applies)(const Settings& s);
  void (*run)(const Settings& s, const AnalysisDrivers& d, int argc, char** argv);
  // Notes the settings its driver call reads; null for a step that calls no
  // driver of the program's own (the module parses the command line itself,
  // and the refusals end the run).
  void (*reads)(SettingReads& r) = nullptr;
  // A check of the settings before the call, which may end the run.
  void (*check)(const Settings& s) = nullptr;
};

// The priority order, first step first.
const std::vector<DispatchStep>& dispatch_steps();

// The first step whose condition holds, or null when no analysis was asked for.
const DispatchStep* chosen_step(const Settings& s);

// Everything the step reads: its asks, its picks and its driver's arguments.
SettingReads step_reads(const DispatchStep& step);

// Runs the chosen step (nothing when none applies). `argc`/`argv` are the
// untouched command line, handed to the variance-QTL module.
void dispatch(const Settings& s, const AnalysisDrivers& drivers, int argc, char** argv);
