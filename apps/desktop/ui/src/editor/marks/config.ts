// Environments whose body is display math, and the pseudo-code commands of `algorithmic`.

const baseMathEnvironments = [
  "equation", "align", "alignat", "gather", "multline", "flalign", "eqnarray", "math",
  "displaymath", "dmath",
];

export const mathEnvironmentNames: ReadonlySet<string> = new Set(
  baseMathEnvironments.flatMap((name) => [name, `${name}*`]),
);

export const algorithmKeywords: ReadonlySet<string> = new Set([
  "State", "Statex", "If", "ElsIf", "Else", "EndIf", "For", "ForAll", "EndFor", "While",
  "EndWhile", "Repeat", "Until", "Loop", "EndLoop", "Procedure", "EndProcedure", "Function",
  "EndFunction", "Return", "Require", "Ensure", "Call", "Comment", "Input", "Output",
]);
