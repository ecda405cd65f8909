// The exported by-reference forms of the analysis steps: their positional
// argument lists carry the control block, which the step wrappers of
// analysis_steps.hpp decode into the records the steps take.
#include "common/entry_guard.hpp"
#include "interface/analysis_steps.hpp"

using velquor::i32;
using velquor::i64;

extern "C" {

// Two by-reference entries gather caller-owned arrays into a record and pass it, with the control
// block, to the ordering step and the symbolic step. They run in that order on the same block,
// because the second takes nsuper from the control words, where the first writes its results.
// Unnamed parameters only keep their place in the positional list. The count returned through
// nnz_out is the last entry of ia less one: ia = 1, 3, 6 with n = 2 gives 5.
VELQUOR_EXPORT void reorder1_velquor_(const i32* n, const i32*, i32* nnz_out, const i32* ia, const i32* ja,
                                      const i32* caller_perm, i32* perm, i32* invp, i32* snode, const i32* table_len,
                                      i32* ddist, const i32*, const i32*, i32* order_copy, i32* partial_numbering,
                                      i32* colcnt, i32* work, i32* xsuper, i32*, i32* xadj, i32* adjncy,
                                      const i32* colcnt_len, const i32* work_len, i32* comi_, double*,
                                      const i32* match_perm) try {
  // The double array argument is ignored, so comi_ must point at a whole ControlBlock, real words
  // included.
  auto& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi_);
  *nnz_out = ia[*n] - 1;
  velquor::OrderingArrays a;
  a.n = *n;
  a.ia = ia;
  a.ja = ja;
  a.caller_perm = caller_perm;
  a.perm = perm;
  a.invp = invp;
  a.snode = snode;
  a.ddist = ddist;
  a.ddist_len = *table_len;
  a.xsuper = xsuper;
  a.order_copy = order_copy;
  a.partial_numbering = partial_numbering;
  a.colcnt = colcnt;
  a.colcnt_len = *colcnt_len;
  a.work = work;
  a.work_len = *work_len;
  a.xadj = xadj;
  a.adjncy = adjncy;
  // Read before the step runs, since the step stores its own adjacency length in this same word. A
  // repeated call on the block takes the stored value as the room unless the caller sets it again.
  a.adj_room = velquor::comi(ctl, velquor::ci::adjacency_length);
  a.match_perm = match_perm;
  // The returned code is dropped here; callers find it in the step_error word.
  velquor::ordering_step(ctl, a);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void reorder2_velquor_(const i32*, const i32*, const i32*, const i32*, i32* comi_, double*,
                                      const i32* perm, const i32* invp, const i32* xadj, const i32* adjncy,
                                      const i32* colcnt, const i32* xsuper, const i32* snode, const i32*,
                                      const i32* xpart, const i32*, const i32* partial_numbering, i32* sparent,
                                      i64* xlindx, i32* lindx, i64* xlnz, i64* xunz, i32* nmod, i32* pnlsch,
                                      i32* sepsplit_node, i32* psolve_list, i32* sepsplit, i32* work,
                                      const i32* work_len, const i32*) try {
  auto& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi_);
  velquor::SymbolicArrays a;
  // The sizes come from the control words, not from arguments.
  a.n = velquor::comi(ctl, velquor::ci::n);
  a.nsuper = velquor::comi(ctl, velquor::ci::nsuper);
  a.perm = perm;
  a.invp = invp;
  a.xadj = xadj;
  a.adjncy = adjncy;
  a.colcnt = colcnt;
  a.xsuper = xsuper;
  a.snode = snode;
  a.xpart = xpart;
  a.partial_numbering = partial_numbering;
  a.sparent = sparent;
  a.xlindx = xlindx;
  a.lindx = lindx;
  a.xlnz = xlnz;
  a.xunz = xunz;
  a.nmod = nmod;
  a.pnlsch = pnlsch;
  a.sepsplit_node = sepsplit_node;
  a.psolve_list = psolve_list;
  a.sepsplit = sepsplit;
  a.work = work;
  a.work_len = *work_len;
  velquor::symbolic_step(ctl, a);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
