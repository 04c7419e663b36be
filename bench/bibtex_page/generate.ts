// A generated bibliography: accents, nested braces, quoted values, `n` entries of mixed types;
// with `strings`, @string definitions used as bare values and month macros (the published
// parser stops at those, so the paired figure writes the values out in braces instead).
export function generateBib(n: number, strings = true): string {
  const journal = strings ? "jacm" : "{Journal of the ACM}";
  const procs = strings ? "procs" : "{Proceedings of the Symposium}";
  const month = strings ? "jan" : "{jan}";
  const parts = strings ? ["@string{jacm = {Journal of the ACM}}", "@string{procs = {Proceedings of the Symposium}}"] : [];
  const given = ["Hans", "Ana", "Jean-Paul", "Zoë", "Li"];
  const family = ['M{\\"u}ller', "Garc{\\'\\i}a", "Sartre", "van der Waals", "{\\O}sterberg", "Dvo\\v{r}{\\'a}k"];
  for (let i = 0; i < n; i++) {
    const a = `${family[i % family.length]}, ${given[i % given.length]}`;
    const b = `${given[(i + 2) % given.length]} ${family[(i + 3) % family.length]}`;
    const year = 1950 + (i % 70);
    switch (i % 3) {
      case 0:
        parts.push(
          `@article{key${i},\n  author = {${a} and ${b}},\n  title = {On the {B}ehaviour of {\\LaTeX} Item ${i}},\n  journal = ${journal},\n  volume = ${i % 90},\n  pages = {${i}--${i + 12}},\n  month = ${month},\n  year = ${year},\n  doi = {10.1000/X${i}},\n}`,
        );
        break;
      case 1:
        parts.push(
          `@book{key${i},\n  author = "${a}",\n  title = "The {Caf\\'e} Book, volume ${i}",\n  publisher = {Stra{\\ss}e \\& Sons},\n  year = {${year}},\n}`,
        );
        break;
      default:
        parts.push(
          `@inproceedings{key${i},\n  author = {${b} and {Research Group ${i % 7}}},\n  title = {Results {{nested {deeply}}} ${i}},\n  booktitle = ${procs},\n  pages = {1--9},\n  year = ${year},\n}`,
        );
    }
  }
  return parts.join("\n\n") + "\n";
}
