// The texts of the Vask Guide. main.tex is laid out with the Article preset when the guide is
// written, so it shows its managed blocks like any project made from a preset.

export const GUIDE_MAIN_SOURCE = String.raw`\documentclass{article}
\usepackage{amsthm}
\usepackage{booktabs}
\usepackage{tikz}
\usepackage[authormarkup=none]{changes}
\definechangesauthor[name={Vask}, color=teal]{V}

\newtheorem{theorem}{Theorem}
\newtheorem{lemma}[theorem]{Lemma}

\begin{document}
\maketitle

\section{Welcome}

Vask edits LaTeX in three modes. Source shows the file as you type it, Blocks keeps the
source but draws headings, lists and equations as blocks you can move, and Visual shows
the document close to how it prints. Switch between them from the mode buttons above the
editor or from the command palette.

The command palette (Mod+K) finds every command by name and shows its keyboard shortcut.
Most of what this guide describes is one palette search away, and the shortcuts can be
changed in Settings.

\input{sections/writing}
\input{sections/math}
\input{sections/figures}
\input{sections/references}
\input{sections/theorems}
\input{sections/project}
\input{sections/sharing}

\section{Getting help}

The cheat sheet lists the commands and environments you use most, with what they look
like. When a build fails, the list of build problems names each error with its file and
line; a click takes you there.

\bibliographystyle{plainnat}
\bibliography{refs}

\end{document}
`;

const WRITING = String.raw`\section{Writing}

In the Blocks and Visual modes a few Markdown-like shortcuts start LaTeX for you: a line
that begins with a hash and a blank becomes a section, a dash and a blank starts a list,
and a number with a full stop starts a numbered list.

\begin{itemize}
  \item Every block has a handle at its left; drag it to move the block.
  \item Type a slash at the start of a line for the slash menu of blocks.
  \item Snippets expand short names into whole environments.
\end{itemize}

Formatting keys work in every mode: \textbf{bold}, \emph{emphasis} and \texttt{code}.
`;

const MATH = String.raw`\section{Math}

Inline math such as $e^{i\pi} + 1 = 0$ stays in the line. Display math gets its own:
\begin{equation}
  \frac{\partial u}{\partial t} = \alpha \frac{\partial^2 u}{\partial x^2}
  \label{eq:heat}
\end{equation}
Equation~\eqref{eq:heat} is numbered, so you can refer to it. Click an equation in the
Visual mode to open the equation editor, which shows the formula as you type it.
`;

const FIGURES = String.raw`\section{Figures and tables}

Drop an image on the editor and Vask copies it into the project and writes the figure.

\begin{figure}[h]
  \centering
  \includegraphics[width=0.8\linewidth]{figures/cooling.png}
  \caption{Heat spreading along a rod, at four moments.}
  \label{fig:cooling}
\end{figure}

\begin{table}[h]
  \centering
  \begin{tabular}{lrr}
    \toprule
    Moment & Warm length & Share \\
    \midrule
    $t_0$ & 0.6 & 10\% \\
    $t_3$ & 4.2 & 70\% \\
    \bottomrule
  \end{tabular}
  \caption{A table with booktabs rules.}
\end{table}

\section{Diagrams}

TikZ draws pictures from code:

\begin{center}
\begin{tikzpicture}
  \draw[thick, ->] (0,0) -- (3,0) node[right] {$x$};
  \draw[thick, ->] (0,0) -- (0,1.5) node[above] {$u$};
  \draw[red, thick] (0,1.2) .. controls (1,1.1) and (1.5,0.3) .. (3,0.1);
\end{tikzpicture}
\end{center}

A diagram written as text lives in diagrams/workflow.mmd; Vask draws it as
diagrams/workflow.pdf, which the document includes like any figure.

\begin{center}
  \includegraphics[width=0.7\linewidth]{diagrams/workflow.pdf}
\end{center}
`;

const REFERENCES = String.raw`\section{References}

Citations come from refs.bib. Type \texttt{\textbackslash cite} and Vask offers the keys it
finds: \citet{knuth1984} wrote the book on TeX, and \citet{lamport1994} the one on LaTeX.
Heat flow itself goes back to \citet{fourier1822}; the rods in Figure~\ref{fig:cooling}
follow \citet{crank1947}.

Cross-references work the same way: Section~\ref{sec:layout} describes the layout, and
Equation~\eqref{eq:heat} is the heat equation.
`;

const THEOREMS = String.raw`\section{Theorems and proofs}

\begin{theorem}
  A rod held at a fixed temperature at both ends reaches a steady state.
\end{theorem}

\begin{lemma}
  The steady state is a straight line between the two end temperatures.
\end{lemma}

\begin{proof}
  In the steady state the time derivative in Equation~\eqref{eq:heat} is zero, so the
  second derivative in space is zero too.
\end{proof}
`;

const PROJECT = String.raw`\section{Structure}

The outline in the sidebar lists the sections of the whole project, included files
shown in place. Move a section to a file of its own from its menu in the outline; Vask
writes the new file and the input line for you. The files list shows every file of the
project.

\section{Layout}
\label{sec:layout}

This guide was made from the Article preset. The lines between the BEGIN VASK and END VASK
comments at the top of main.tex, around the title and around the bibliography are managed
blocks: the preset writes them. Change the options in the document panel or pick another
preset with Change layout preset, and Vask rewrites only those blocks. Your own text
stays where it is.
`;

const SHARING = String.raw`\section{Collaboration and safety}

Vask saves as you type and keeps a history of every file, so an earlier version is always
one click away. Projects in Git show their changes in the sidebar and can be committed,
pulled and pushed from the sync panel.

Tracked changes use the changes package: text can be \added[id=V]{added},
\deleted[id=V]{deleted}, \replaced[id=V]{replaced}{changed}, or carry a
\highlight[id=V]{highlight} and a \comment[id=V]{A comment for the author.}.

Export turns the project into Word, Markdown, HTML or EPUB through Pandoc, and import
brings a Word or Markdown document in as a new project. When a journal asks for the
sources, package the project for submission: Vask collects the files the build used.
`;

const REFS = String.raw`@book{knuth1984,
  author = {Donald E. Knuth},
  title = {The {\TeX}book},
  publisher = {Addison-Wesley},
  year = {1984}
}

@book{lamport1994,
  author = {Leslie Lamport},
  title = {{\LaTeX}: A Document Preparation System},
  publisher = {Addison-Wesley},
  edition = {2},
  year = {1994}
}

@book{fourier1822,
  author = {Joseph Fourier},
  title = {Th{\'e}orie analytique de la chaleur},
  publisher = {Firmin Didot},
  year = {1822}
}

@article{crank1947,
  author = {John Crank and Phyllis Nicolson},
  title = {A practical method for numerical evaluation of solutions of partial differential equations of the heat-conduction type},
  journal = {Mathematical Proceedings of the Cambridge Philosophical Society},
  volume = {43},
  number = {1},
  pages = {50--67},
  year = {1947}
}
`;

const WORKFLOW = `flowchart LR
  sections[sections/*.tex] --> main[main.tex]
  refs[refs.bib] --> main
  diagrams[diagrams] --> main
  main -- build --> pdf[main.pdf]
`;

// Every text file but main.tex, which is laid out when the guide is written.
export const GUIDE_TEXTS: readonly { path: string; contents: string }[] = [
  { path: "sections/writing.tex", contents: WRITING },
  { path: "sections/math.tex", contents: MATH },
  { path: "sections/figures.tex", contents: FIGURES },
  { path: "sections/references.tex", contents: REFERENCES },
  { path: "sections/theorems.tex", contents: THEOREMS },
  { path: "sections/project.tex", contents: PROJECT },
  { path: "sections/sharing.tex", contents: SHARING },
  { path: "refs.bib", contents: REFS },
  { path: "diagrams/workflow.mmd", contents: WORKFLOW },
];
