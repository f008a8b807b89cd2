#pragma once

// The page head shared by the node help pages and the hotkeys page, so both read alike.

namespace hl::gui {

inline constexpr const char kHelpPageHead[] =
    "<html>\n<head>\n<style type='text/css'>\n"
    "  html   {margin:0;padding:0;}\n"
    "  body   {margin:1em 0.5em 0.5em 0.5em;background-color:#181818;color:#aaa;}\n"
    "  h2     {margin:0.25em;}"
    "  p      {margin:0.5em 0.25em 0.5em 0.25em;font-size:1.2em;}\n"
    "  table  {margin-top:1em;}\n"
    "  th     {padding:0.5em;background-color:#333;text-align:left;}\n"
    "  td     {padding:0.5em;background-color:#222;}\n"
    " .todo   {font-weight:700;color:goldenrod;}\n"
    " .italic {font-style:italic;font-weight:500;}\n"
    "</style>\n</head>\n<body>\n";

}  // namespace hl::gui
