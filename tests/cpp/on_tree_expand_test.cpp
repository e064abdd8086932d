// The expansion over the node-array tree against the one over the syntax
// library's nodes: for every golden input, every seed of the entry fuzzer,
// deep nesting of every construct and tables of further items, both
// entries must give the same tokens, with the same spacing, delimiters and
// spans, handed to the sink in the same pieces, and the same records for
// the bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/stack/large_stack.h"
#include "platform/syntax/print.h"
#include "platform/wire/wire.h"
#include "src/expand.h"
#include "src/lib.h"
#include "src/on_tree/expand.h"
#include "tests/cpp/invisible_groups.h"
#include "tests/cpp/test_util.h"
#include "tests/cpp/thread_util.h"
#include "tests/cpp/tree_test_util.h"
#include "tests/reliability/deep_inputs.h"
#include "tools/corvane-expand/bridge_output.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using testing::token_difference;
using tree::NodeRef;

// A copy of `ts` that owns its texts in the current arena: the trees a sink
// is handed may view memory that goes once it returns.
TokenStream owned_copy(const TokenStream& ts) {
  TokenStream out(ts);
  for (TokenTree& t : out) {
    if (Ident* id = t.ident()) id->text = Text::copy(id->text);
    if (Literal* lit = t.literal()) lit->text = Text::copy(lit->text);
    if (Group* g = t.group()) g->stream = owned_copy(g->stream);
  }
  return out;
}

// What a sink is handed, in order: each piece of trees, and each group
// opened and closed, as one stream of its own with the group as a marker.
class RecordingSink final : public TokenSink {
 public:
  struct Event {
    enum Kind { kAppend, kOpen, kClose, kRestart } kind;
    TokenStream trees;  // kAppend: the piece; kOpen: an empty group with the delimiter and spans
  };

  void append(TokenStream&& trees) override { events.push_back({Event::kAppend, owned_copy(trees)}); }
  void open_group(Delimiter delimiter, const DelimSpan& span) override {
    TokenStream marker;
    marker.emplace_back(Group{delimiter, {}, span});
    events.push_back({Event::kOpen, std::move(marker)});
  }
  void close_group() override { events.push_back({Event::kClose, {}}); }
  void restart() override { events.push_back({Event::kRestart, {}}); }
  // As the bridge's encoder: the trees may go once a piece is appended.
  bool keeps_trees() const override { return false; }

  std::vector<Event> events;
};

// Where the pieces of two recordings part: "" when they are the same.
std::string piece_difference(const RecordingSink& old_sink, const RecordingSink& new_sink) {
  static const char* const kNames[] = {"append", "open", "close", "restart"};
  std::size_t n = std::min(old_sink.events.size(), new_sink.events.size());
  for (std::size_t i = 0; i < n; ++i) {
    const RecordingSink::Event& a = old_sink.events[i];
    const RecordingSink::Event& b = new_sink.events[i];
    std::string at = "piece " + std::to_string(i) + " (" + kNames[a.kind] + ")";
    if (a.kind != b.kind) return at + " against " + kNames[b.kind];
    std::string diff = token_difference(a.trees, b.trees);
    if (!diff.empty()) return at + " " + diff;
  }
  if (old_sink.events.size() != new_sink.events.size()) {
    return std::to_string(old_sink.events.size()) + " pieces against " + std::to_string(new_sink.events.size());
  }
  return "";
}

// The bridge's records of `entry`, as the C ABI entry makes them.
wire::Buffer bridge_output(EntryFn entry, const TokenStream& args, const TokenStream& item) {
  wire::Buffer out;
  std::string error;
  if (!corvane::bridge_output(entry, args, item, out, error)) ADD_FAILURE() << "undecodable input: " << error;
  return out;
}

// Both expansions of one input: "" when they agree, else where they part,
// with both outputs.
std::string disagreement(const std::string& args, const std::string& item, bool* rejected = nullptr) {
  // Input spans, numbered through both streams: lexed without a map,
  // every token would be at the call site.
  SourceMap map;
  TokenStream arg_tokens = testing::lex(args, &map);
  TokenStream item_tokens = testing::lex(item, &map);
  testing::make_invisible_groups(item_tokens);

  TokenStream old_out = reference::macro_entry(arg_tokens, item_tokens);
  TokenStream new_out = corvane::macro_entry(arg_tokens, item_tokens);
  if (rejected) *rejected = to_string(old_out).rfind(":: core :: compile_error !", 0) == 0;
  std::string diff = token_difference(old_out, new_out);
  if (diff.empty()) {
    RecordingSink old_sink;
    RecordingSink new_sink;
    reference::macro_entry(syntax::TokenBuffer(arg_tokens), syntax::TokenBuffer(item_tokens), old_sink);
    corvane::macro_entry(syntax::TokenBuffer(arg_tokens), syntax::TokenBuffer(item_tokens), new_sink);
    diff = piece_difference(old_sink, new_sink);
  }
  if (diff.empty()) {
    diff = record_difference(bridge_output(static_cast<EntryFn>(&reference::macro_entry), arg_tokens, item_tokens),
                             bridge_output(static_cast<EntryFn>(&corvane::macro_entry), arg_tokens, item_tokens));
  }
  if (diff.empty()) return "";
  return diff + "\n  old: " + to_string(old_out) + "\n  new: " + to_string(new_out);
}

// ---- every golden input ---------------------------------------------------------

fs::path golden_dir() { return fs::path(CORVANE_SOURCE_DIR) / "tests" / "golden"; }

std::vector<std::string> golden_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(golden_dir())) {
    if (entry.path().extension() == ".rs") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class OnTreeGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(OnTreeGolden, AgreesWithTheSyntaxTreeExpansion) {
  std::string text = read_file(golden_dir() / (GetParam() + ".rs"));
  static const std::string kArgs = "// args:";
  std::string args;
  if (text.compare(0, kArgs.size(), kArgs) == 0) args = text.substr(kArgs.size(), text.find('\n') - kArgs.size());
  EXPECT_EQ(disagreement(args, text), "");
}

INSTANTIATE_TEST_SUITE_P(OnTree, OnTreeGolden, ::testing::ValuesIn(golden_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- the entry fuzzer's seeds -----------------------------------------------------

// Each seed is the attribute's arguments, the byte 0xFF, then the item, made
// from the project's test inputs; those that do not lex are left out.
fs::path entry_seed_dir() { return fs::path(CORVANE_SOURCE_DIR) / "fuzz" / "corpus" / "entry"; }

std::vector<std::string> entry_seed_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(entry_seed_dir())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class OnTreeEntrySeeds : public ::testing::TestWithParam<std::string> {};

TEST_P(OnTreeEntrySeeds, AgreesWithTheSyntaxTreeExpansion) {
  std::string input = read_file(entry_seed_dir() / GetParam());
  std::size_t separator = input.find('\xFF');
  std::string args = separator == std::string::npos ? "" : input.substr(0, separator);
  std::string item = separator == std::string::npos ? input : input.substr(separator + 1);
  if (!lex(args).ok() || !lex(item).ok()) GTEST_SKIP() << "does not lex";
  EXPECT_EQ(disagreement(args, item), "");
}

INSTANTIATE_TEST_SUITE_P(OnTree, OnTreeEntrySeeds, ::testing::ValuesIn(entry_seed_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// ---- a table of items -------------------------------------------------------------

// `$( ... )` in an item is an invisible group, as a macro_rules fragment
// reaches the macro (see invisible_groups.h).
struct Case {
  const char* name;
  const char* args;
  const char* item;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class OnTreeItems : public ::testing::TestWithParam<Case> {};

// The items of the tables below expand; those of the last are rejected.
TEST_P(OnTreeItems, AgreesWithTheSyntaxTreeExpansion) {
  const Case& c = GetParam();
  bool rejected = false;
  EXPECT_EQ(disagreement(c.args, c.item, &rejected), "") << c.item;
  EXPECT_FALSE(rejected) << c.item;
}

class OnTreeRejected : public ::testing::TestWithParam<Case> {};

TEST_P(OnTreeRejected, AgreesWithTheSyntaxTreeExpansion) {
  const Case& c = GetParam();
  bool rejected = false;
  EXPECT_EQ(disagreement(c.args, c.item, &rejected), "") << c.item;
  EXPECT_TRUE(rejected) << c.item;
}

// Items without async functions, and the shapes of the head and body the
// driver writes around the items.
const Case kUnchanged[] = {
    {"trait_plain_items", "",
     "#[doc = \"a trait\"] #[allow(unused)] pub trait Tr: Send { #![allow(dead_code)] fn f(&self) -> u8; "
     "fn g(&self) -> u8 { self.f() } }"},
    {"impl_plain_items", "?Send",
     "#[cfg(all())] impl<'a> Tr for &'a S where S: Sync { fn f(&self) -> u8 { 1 } fn h(); }"},
    {"trait_other_items", "",
     "trait Tr { const K: u8 = 1; type T: Clone where Self: Sized; m!(); n! {} fn f(); }"},
    {"impl_other_items", "",
     "impl Tr for S { const K: u8 = 1; type T = u8; m!(); n! {} const N: u8; type A: X = u8; }"},
    {"empty_trait", "", "trait Tr {}"},
    {"empty_impl", "", "impl Tr for S {}"},
    {"qualified_heads", "", "pub(crate) unsafe trait Tr<'a, T: 'a + ?Sized>: Send + 'a where T: Sync {}"},
    {"auto_trait", "", "pub auto trait Tr {}"},
    {"unsafe_negative_impl", "", "unsafe impl<T> !Tr for S<T> where T: Copy {}"},
    {"impl_of_a_qualified_type", "", "impl<T: Iterator> Tr for <T as Iterator>::Item {}"},
    {"inner_attributes_only", "", "impl Tr for S { #![a] #![b(c)] }"},
    {"supertraits_without_bounds", "", "trait Tr: {}"},
    {"empty_where_clauses", "", "impl<T> Tr for S<T> where { fn f() where {} }"},
    {"empty_generics", "", "impl<> Tr<> for S<> {}"},
    {"spacing_of_punctuation", "", "trait Tr { fn f(&self) -> u8 { a+=1; b::<c>(-x, &&y, 'l: loop {}) } }"},
    {"whole_item_in_an_invisible_group", "", "$(#[a] impl Tr for S { fn f(&self) {} })"},
    {"trait_path_in_an_invisible_group", "", "impl $(Tr) for S { fn f() {} }"},
};
INSTANTIATE_TEST_SUITE_P(OnTreeUnchanged, OnTreeItems, ::testing::ValuesIn(kUnchanged),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Functions without a body, which an implementation keeps as tokens.
const Case kVerbatim[] = {
    {"async_bodiless_fn", "", "impl Tr for S { async fn f(&self) -> u8; }"},
    {"qualified_bodiless_fn", "",
     "impl Tr for S { #[a] #[doc = \"d\"] pub(crate) default async unsafe extern \"C\" "
     "fn f<'a, T>(&'a self, x: T) -> u8 where T: Copy; }"},
    {"plain_bodiless_fn_keeps_its_spacing", "", "impl Tr for S { fn g( & self ) -> Vec< u8 >; }"},
    {"bodiless_fn_among_others", "",
     "impl Tr for S { fn a(&self) {} async fn b(&self); async fn c(&self) {} fn d(); async fn e(); }"},
    {"bodiless_fn_naming_enclosing_lifetimes", "",
     "impl<'a, 'b> Tr<'a> for S<'a, 'b> { async fn f(&self, x: &'a u8, y: &'b u8) -> &'a u8; }"},
    {"bodiless_fn_local", "?Send", "impl Tr for S { async fn f(self); }"},
    {"bodiless_fn_after_inner_attributes", "",
     "#[a] impl<'a: 'static> Tr for S<'a> { #![b] async fn f(&self, x: &'a u8); async fn g(&'a self); }"},
    {"bodiless_fn_in_an_invisible_group", "", "impl Tr for S { $(async fn f(&self);) }"},
    {"bodiless_fns_with_grouped_types", "", "impl Tr for $(S) { fn f(x: $(u8)); async fn g(y: $(&u8)) -> $(u8); }"},
    {"variadic_with_parameters_after", "", "impl Tr for S { unsafe extern \"C\" fn f(x: u8, ..., y: u8) {} }"},
    {"bodiless_variadic", "", "impl Tr for S { async unsafe extern \"C\" fn f(x: u8, ...); }"},
    {"bodiless_variadic_with_parameters_after", "",
     "impl Tr for S { async unsafe extern \"C\" fn f(x: u8, ..., y: u8); }"},
    // The node of an item a macro substituted starts at the group around it,
    // which may hold more than the item.
    {"two_items_in_one_invisible_group", "",
     "impl Tr for S { $(fn f(); async fn g(&self) {}) $(async fn h(); fn k() {}) }"},
    {"bodiless_fn_alone_in_a_group", "", "impl Tr for S { $(fn f();) }"},
    {"fn_alone_in_a_group", "", "impl Tr for S { $(fn f() {}) }"},
    {"bodiless_fns_in_one_group", "", "impl Tr for S { $(fn f(); fn g();) }"},
    {"fns_in_one_group", "", "impl Tr for S { $(fn a() {} fn b() {}) }"},
    {"async_fns_in_one_group", "", "impl Tr for S { $(async fn a() {} async fn b() {}) }"},
    {"trait_fns_in_one_group", "", "trait Tr { $(fn a(); fn b();) }"},
    {"other_trait_items_in_groups", "", "trait Tr { $(const A: u8;) $(type B; m!();) }"},
    {"a_group_in_a_group_with_another_fn", "", "impl Tr for S { $($(fn a() {}) fn b() {}) }"},
    {"bodiless_fn_in_nested_invisible_groups", "", "impl Tr for S { $($(#[a] async fn f(&self);)) }"},
};
INSTANTIATE_TEST_SUITE_P(OnTreeVerbatim, OnTreeItems, ::testing::ValuesIn(kVerbatim),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The attributes the driver appends, and where they go.
const Case kAttributes[] = {
    {"after_outer_attributes", "", "trait Tr { #[a] #[b = 1] async fn f(&self); }"},
    {"before_a_visibility", "", "impl Tr for S { #[a] pub async fn f(&self) {} }"},
    {"default_fn_in_impl", "", "impl Tr for S { #[a] default async fn f(&self) {} }"},
    {"doc_comments", "", "trait Tr {\n/// doc\nasync fn f(&self);\n}"},
    {"inner_attributes_of_a_body", "", "trait Tr { #[a] async fn f(&self) { #![allow(x)] #![b] 1; } }"},
    {"users_must_use_stays", "", "trait Tr { #[must_use] async fn f(&self) -> u8; }"},
    {"qualified_trait_fns_stay_as_tokens", "", "trait Tr { pub async fn f(); default async fn g() {} }"},
    {"fn_in_an_invisible_group", "", "trait Tr { $(#[a] async fn f(&self);) }"},
    {"fn_without_attributes_in_an_invisible_group", "", "trait Tr { $(async fn f(&self) {}) $($(async fn g();)) }"},
};
INSTANTIATE_TEST_SUITE_P(OnTreeAttributes, OnTreeItems, ::testing::ValuesIn(kAttributes),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Items the rewrites need: context, receivers, bodies (from the span tests).
const Case kRewrites[] = {
    {"typical_call", "",
     "impl Tr for S { async fn f(&self, x: &str) -> Vec<String> { vec![self.a.clone(), x.to_owned()] } }"},
    {"signature_tokens", "", "trait Tr { async fn f<T: Clone, U>(&self, t: T, u: U); }"},
    {"self_predicate", "", "trait Tr { async fn f(&self) {} }"},
    {"enclosing_lifetime", "", "impl<'a> Tr for S<'a> { async fn f(&self, x: &'a u8) -> u8 { self.x } }"},
    {"mutable_receiver", "", "trait Tr { async fn f(mut self) { self; m!(self); } }"},
    {"positional_names", "", "impl Tr for S { async fn f(_: u8) {} }"},
    {"unit_frame", "", "trait Tr { async fn f(); }"},
    {"impl_trait_associated_type", "",
     "impl Tr for S { type Fut = impl Sized; async fn f(&self) -> Self::Fut { make() } }"},
    {"impl_trait_associated_type_after", "",
     "impl Tr for S { async fn f(&self) -> Self::Fut { make() } type Fut = impl Sized; }"},
    {"impl_trait_associated_types_of_every_form", "",
     "impl Tr for S { $(type A = impl Sized;) type B<'a> = impl Sized + 'a where Self: 'a; "
     "async fn f(&self) -> Self::A { a() } async fn g(&self) -> Self::B<'_> { b() } }"},
    {"grouped_associated_type_is_no_impl_trait", "",
     "impl Tr for S { type Fut = $(impl Sized); async fn f(&self) -> Self::Fut { make() } }"},
    {"cfg_parameters", "", "impl Tr for S { async fn f(#[cfg(x)] a: u8) {} }"},
    {"trait_generics_and_supertraits", "",
     "trait Tr<'a, T: 'a>: Sync + 'a { async fn f(&self, x: &'a T) {} async fn g(self: Arc<Self>) {} }"},
    {"self_only_in_the_body", "", "trait Tr { async fn f() { Self::g(); } }"},
    {"grouped_body_expression", "", "impl T for S { async fn f(&self) { $(self.a + 1) * 2; } }"},
    {"grouped_block", "", "impl T for S { async fn f(&self) -> u8 $({ 1 }) }"},
    {"grouped_parameters", "", "trait T { async fn f(&self, $(mut x): u8, $((a, b)): (u8, u8)); }"},
    {"whole_trait_in_an_invisible_group", "", "$(trait Tr { async fn f(&self); })"},
    {"grouped_lifetimes", "", "impl<'a> Tr for S<'a> { async fn f(&self, x: &'a $(&'a u8), y: $(&'a u8)) {} }"},
    {"body_in_an_invisible_group", "", "impl<T> Tr for S<T> $(where T: X $({ async fn f(&self) {} }))"},
    {"nested_groups_around_the_item", "", "$($(#[a]) $(unsafe impl $(Tr) for S { async fn f(&self) {} }))"},
};
INSTANTIATE_TEST_SUITE_P(OnTreeRewrites, OnTreeItems, ::testing::ValuesIn(kRewrites),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Trees the writer writes as the input's go to the bridge's encoder by
// reference, next to those it builds: what would make a tree differ from
// the input's inside an item otherwise left alone, and references next to
// rewritten items, their edits and the macro's own tokens.
const Case kByReference[] = {
    {"punctuation_spaced_anew_in_an_untouched_group", "",
     "impl Tr for S { fn g(&self, x: &'a u8) -> u8 { a +-b; (x,-y); *&&z } async fn f(&self) {} }"},
    {"punctuation_spaced_anew_in_the_head", "", "impl<'a> Tr<&'a u8> for &'a S where S:'a { fn g() {} }"},
    {"raw_token_trees_keep_their_spacing", "",
     "impl Tr for S { m!(a+ +b, - c); #[attr(x,-y)] fn g() { n! { a ,b } } #[a(&'b)] async fn f() { m!(&'a x) } }"},
    {"kept_groups_in_untouched_items", "",
     "impl Tr for S { const K: u8 = $(1 + 1) * 2; const L: bool = x as $(u8) < y; "
     "fn g(v: $(&u8), $(mut w): u8) -> $(u8) { $(1) } type T = $(dyn A + B); async fn f(&self) {} }"},
    {"kept_groups_that_need_their_grouping_inside_groups", "",
     "impl Tr for S { fn g() -> i32 { ($(1 + 1) * 2, [-$(a + b)]) } const K: [u8; 1] = [$(1 + 1) * 2]; }"},
    {"groups_read_through_in_untouched_items", "",
     "impl $(Tr) for S { fn g() -> u8 { $(a) + $($(b)) } $(const K: u8 = 1;) fn h($(x): $(u8)) {} "
     "$($(fn k() {})) }"},
    {"empty_generics_and_where_clauses_in_untouched_groups", "",
     "impl Tr for S { fn g() { fn h< >() where {} } fn k< >() where {} async fn f< >(&self) where {} }"},
    {"edits_at_the_end_of_a_group", "",
     "trait Tr { async fn f(&self, x: u8,); async fn g<T,>(t: T) where T: X,; fn h(&self, y: u8,) {} "
     "async fn k(&self) -> (u8,) { (1,) } }"},
    {"text_runs_next_to_references", "",
     "impl Tr for S { #[a] #[b(c)] async fn f(&self) -> u8 { 1 } #[d] fn g() {} async fn h() {} const K: u8 = 1; }"},
    {"references_between_rewritten_trait_items", "",
     "trait Tr: Send { const K: u8; async fn f(&self); type T; fn g(&self) -> u8 { 1 } async fn h(&self) {} }"},
    // Statements that start inside an invisible group and end after it, so
    // that the group's end lies inside their range.
    {"statements_that_start_inside_an_invisible_group", "",
     "impl Tr for S { fn g(&self) { $(let z = 5); $({ z }) } async fn h(&self) -> u8 { $(let a = (1, 2)); a.0 } }"},
};
INSTANTIATE_TEST_SUITE_P(OnTreeByReference, OnTreeItems, ::testing::ValuesIn(kByReference),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Invisible groups in the body and the parameters of an async method, as
// the invisible group tests write them: kept, rebuilt, or read through.
struct GroupedCase {
  const char* name;
  const char* params;
  const char* body;
};

const GroupedCase kGrouped[] = {
    {"sum_times", "", "$(1 + 1) * 2"},
    {"negated_sum", "", "-$(a + b)"},
    {"cast_sum", "", "$(a + b) as u8"},
    {"called_closure", "", "$(|s: &S| s.0)(self)"},
    {"method_on_sum", "", "$(a + b).pow(2)"},
    {"indexed_sum", "", "$(a + b)[0]"},
    {"tried_call", "", "$(r.ok())?"},
    {"method_on_negative", "", "$(-1).abs()"},
    {"self_inside", "", "$(self.0 + 1) * 2"},
    {"inside_parentheses", "", "f(($(1 + 1)))"},
    {"nested", "", "$($(1 + 1) * 2) - 3"},
    {"nested_inside_parentheses", "", "f(($($(1 + 1) * 2)))"},
    {"nested_with_self", "", "$($(self.a) * 2) - 3"},
    {"block_like", "", "$(if a { b } else { c }) - 1"},
    {"block_in_let", "", "let x = $({ 3 }) * 2;"},
    {"cast_type_before_less", "", "x as $(u8) < y"},
    {"cast_type", "", "x as $(u8)"},
    {"reference_pattern", "", "let &$(mut x) = &5;"},
    {"or_pattern", "", "match v { $(A | B) => self.a, _ => 0 }"},
    {"slice_pattern", "", "let [a, $(Some(1..=2))] = v;"},
    {"path_pattern", "", "let $(a::B)(x) = v;"},
    {"range_pattern", "", "match v { $(1)..=5 => self.a }"},
    {"macro_renamed", "", "m!(self.a + $(1 + 1) * 2, $(3 + 4))"},
    {"macro_not_an_expression", "", "m!(self, & $(mut x))"},
    {"macro_unchanged", "", "m!($(1 + 1) * 2)"},
    {"become_cast", "", "let y = become a as $(u8) < x;"},
    {"yeet", "", "do yeet $(a) * 2;"},
    {"become_nested", "", "become $($(1 + 1) * 2) - 3"},
    {"trait_object_parameter", ", f: &$(dyn Fn() + Send)", ""},
    {"impl_trait_parameter", ", f: &$(impl Fn())", ""},
    {"reference_parameter", ", v: $(&u8)", ""},
    {"path_parameter", ", v: $(Vec<u8>)", ""},
    {"grouped_binding", ", $(mut x): u8", ""},
    {"grouped_tuple", ", $((a, b)): (u8, u8)", ""},
};

std::ostream& operator<<(std::ostream& os, const GroupedCase& c) { return os << c.name; }

class OnTreeGrouped : public ::testing::TestWithParam<GroupedCase> {};

TEST_P(OnTreeGrouped, AgreesWithTheSyntaxTreeExpansion) {
  const GroupedCase& c = GetParam();
  std::string item = std::string("impl T for S { async fn f(&self") + c.params + ") { " + c.body +
                     " } fn g(&self) -> i32 { " + c.body + " } }";
  EXPECT_EQ(disagreement("", item), "") << item;
}

INSTANTIATE_TEST_SUITE_P(OnTree, OnTreeGrouped, ::testing::ValuesIn(kGrouped),
                         [](const ::testing::TestParamInfo<GroupedCase>& info) {
                           return std::string(info.param.name);
                         });

// Rejections: the message and span of each, from the arguments to the end
// of the item.
const Case kErrors[] = {
    {"bad_arguments", "?Sync", "trait Tr { async fn f(&self); }"},
    {"bad_arguments_before_a_bad_item", "Send", "struct S;"},
    {"empty_input", "", ""},
    {"attributes_only", "", "#[a] #[b]"},
    {"struct", "?Send", "struct S;"},
    {"unsafe_fn", "", "unsafe fn f() {}"},
    {"unsafe_alone", "", "unsafe"},
    {"unsafe_auto_trait", "", "unsafe auto trait Tr {}"},
    {"unsafe_pub_trait", "", "unsafe pub trait Tr {}"},
    {"default_impl", "", "default impl Tr for S {}"},
    {"pub_fn", "", "pub fn f() {}"},
    {"pub_impl", "", "pub impl Tr for S {}"},
    {"pub_alone", "", "pub"},
    {"trait_alias", "", "trait A = B;"},
    {"trait_alias_with_generics", "", "trait A<T> = B<T>;"},
    {"unsafe_trait_alias", "", "unsafe trait A = B;"},
    {"trait_without_body", "", "trait A<T>;"},
    {"trait_name_a_keyword", "", "trait fn {}"},
    {"inherent_impl", "", "impl S { async fn f(&self) {} }"},
    {"inherent_impl_with_an_error_inside", "", "impl S { async fn f(&self) { let } }"},
    {"negative_inherent_impl", "", "impl !S {}"},
    {"trait_object_before_for", "", "impl dyn Tr for S {}"},
    {"bounds_before_for", "", "impl Tr + Send for S {}"},
    {"qualified_path_before_for", "", "impl <S as X>::Y for S {}"},
    {"grouped_qualified_path_before_for", "", "impl $(<S as X>::Y) for S {}"},
    {"non_path_before_for_with_an_error_after", "", "impl (Tr) for S { fn }"},
    {"const_impl", "", "impl const Tr for S {}"},
    {"maybe_const_impl", "", "impl ?const Tr for S {}"},
    {"tokens_after_the_item", "", "impl Tr for S {} ;"},
    {"error_in_an_impl_item", "", "impl Tr for S { fn f(x) {} }"},
    {"error_in_a_trait_item", "", "trait Tr { async fn f() }"},
    {"bodiless_fn_qualified_twice", "", "impl Tr for S { default default async fn f(); }"},
    {"error_in_where", "", "trait Tr where T {}"},
    {"unclosed_generics", "", "impl<T Tr for S {}"},
};
INSTANTIATE_TEST_SUITE_P(OnTree, OnTreeRejected, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- deep nesting --------------------------------------------------------------------

// Every construct the parsers follow by recursion, on a large stack on a
// thread with the compiler's: expanded alike at a moderate depth, rejected
// alike, message and span, far past the limits (nesting of groups that
// deep the lexer refuses already).
struct DeepCase {
  const reliability::DeepInput* input;
  std::size_t depth;
};

std::vector<DeepCase> deep_cases() {
  std::vector<DeepCase> cases;
  for (const reliability::DeepInput& input : reliability::deep_inputs()) {
    cases.push_back({&input, 30});
    if (!input.groups) cases.push_back({&input, 100000});
  }
  return cases;
}

class OnTreeDeep : public ::testing::TestWithParam<DeepCase> {};

TEST_P(OnTreeDeep, AgreesWithTheSyntaxTreeExpansion) {
  std::string item = GetParam().input->make(GetParam().depth);
  std::string diff;
  testing::on_thread(std::size_t{8} << 20, [&] { run_on_large_stack([&] { diff = disagreement("", item); }); });
  EXPECT_EQ(diff.substr(0, 600), "");
}

INSTANTIATE_TEST_SUITE_P(OnTree, OnTreeDeep, ::testing::ValuesIn(deep_cases()),
                         [](const ::testing::TestParamInfo<DeepCase>& info) {
                           std::string name = info.param.input->name;
                           for (char& c : name) {
                             if (c == ' ' || c == '-') c = '_';
                           }
                           return name + "_" + std::to_string(info.param.depth);
                         });

// ---- a sink that throws --------------------------------------------------------------

// Throws at its `fails_at`-th piece; otherwise records as RecordingSink.
class ThrowingSink final : public TokenSink {
 public:
  explicit ThrowingSink(int fails_at) : fails_at_(fails_at) {}
  void append(TokenStream&& trees) override {
    if (++appends_ == fails_at_) throw std::runtime_error("the sink is full");
    record_.append(std::move(trees));
  }
  void open_group(Delimiter delimiter, const DelimSpan& span) override { record_.open_group(delimiter, span); }
  void close_group() override { record_.close_group(); }
  void restart() override { record_.restart(); }
  const RecordingSink& record() const { return record_; }

 private:
  int fails_at_;
  int appends_ = 0;
  RecordingSink record_;
};

// Whatever piece the sink fails at, both entries start the sink again with
// the same internal error.
TEST(OnTreeEntry, AnExceptionFromTheSinkRestartsItWithTheError) {
  const std::string item = "impl Tr for S { #![a] async fn f(&self) {} fn g() {} }";
  for (int fails_at = 1; fails_at <= 4; ++fails_at) {  // the head, inner attributes, f, g
    SCOPED_TRACE(fails_at);
    TokenStream tokens = testing::lex(item);
    ThrowingSink old_sink(fails_at);
    ThrowingSink new_sink(fails_at);
    reference::macro_entry(syntax::TokenBuffer(TokenStream{}), syntax::TokenBuffer(tokens), old_sink);
    corvane::macro_entry(syntax::TokenBuffer(TokenStream{}), syntax::TokenBuffer(tokens), new_sink);
    EXPECT_EQ(piece_difference(old_sink.record(), new_sink.record()), "");
    EXPECT_EQ(new_sink.record().events.back().kind, RecordingSink::Event::kAppend);
    EXPECT_NE(to_string(new_sink.record().events.back().trees).find("internal error: the sink is full"),
              std::string::npos);
  }
}

// ---- the context -------------------------------------------------------------------

// The enclosing lifetime parameters named among `used`, as `'a 'b`.
std::string lifetimes_named(const std::string& item, const Vec<std::string_view>& used) {
  syntax::TokenBuffer tokens(testing::lex(item));
  tree::Tree tree(tokens);
  on_tree::ParsedItem parsed = on_tree::parse_item(tokens, tree);
  if (parsed.error) return "error: " + parsed.error->message();
  NodeRef generics = parsed.item.child(tree::NodeKind::Generics);
  on_tree::Context context = parsed.item.is(tree::NodeKind::ItemTrait)
                                 ? on_tree::Context{on_tree::Context::Trait{generics, NodeRef()}}
                                 : on_tree::Context{on_tree::Context::Impl{generics, nullptr}};
  tree::Writer writer(tree);
  std::string out;
  for (NodeRef param : context.lifetimes(used)) out += (out.empty() ? "" : " ") + to_string(writer.written(param));
  return out;
}

TEST(OnTreeContext, EnclosingLifetimesInTheListsOrder) {
  EXPECT_EQ(lifetimes_named("trait Tr<'a, T, 'b: 'a, const N: u8> {}", {"b", "x", "a"}), "'a 'b : 'a");
  EXPECT_EQ(lifetimes_named("impl<'a, 'r#b> Tr for S {}", {"b"}), "'r#b");
  EXPECT_EQ(lifetimes_named("impl<'a> Tr for S<'a> {}", {"static", "_"}), "");
  EXPECT_EQ(lifetimes_named("trait Tr {}", {"a"}), "");
}

TEST(OnTreeContext, UngroupedSeesThroughEveryInvisibleGroup) {
  TokenStream ts = testing::lex("impl Tr for S { fn f($($(x)): $($(u8))) -> u8 { $($(1)) } }");
  testing::make_invisible_groups(ts);
  syntax::TokenBuffer tokens(ts);
  tree::Tree tree(tokens);
  ASSERT_FALSE(on_tree::parse_item(tokens, tree).error);
  std::vector<tree::NodeKind> inside;
  for (std::uint32_t i = 0; i < tree.nodes().size(); ++i) {
    tree::NodeKind k = tree.node(i).kind;
    bool group = k == tree::NodeKind::TypeGroup || k == tree::NodeKind::PatGroup || k == tree::NodeKind::ExprGroup;
    NodeRef n(tree, i);
    // The outer group of each pair, whose child is a group too.
    if (group && n.last_child().is(k)) inside.push_back(on_tree::ungrouped(n).kind());
  }
  EXPECT_EQ(inside, (std::vector<tree::NodeKind>{tree::NodeKind::PatIdent, tree::NodeKind::TypePath,
                                                 tree::NodeKind::ExprLit}));
}

// ---- the attributes, against the nodes the syntax-tree expansion prints ------------

TEST(OnTreeLint, AttributesAreTheOnesTheSyntaxTreeExpansionPrints) {
  TokenStream with_body;
  syntax::to_tokens(lint_suppress_with_body(), with_body);
  EXPECT_EQ(token_difference(with_body, on_tree::lint_suppress_with_body()), "");
  TokenStream without_body;
  syntax::to_tokens(lint_suppress_without_body(), without_body);
  EXPECT_EQ(token_difference(without_body, on_tree::lint_suppress_without_body()), "");
}

}  // namespace
}  // namespace corvane
