// The reference decoder of settings files: Go's gopkg.in/yaml.v3 decoding
// into a struct made from the settings record's tables. Prints, for each
// file named on the command line, one line: the decoded record as JSON, or
// "error: " and the decoder's message with its line feeds as "\n".
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"strings"

	"gopkg.in/yaml.v3"
)

type ProcessUsers struct {
	DefaultGroups string `yaml:"defaultGroups" json:"defaultGroups"`
	DisableAll    bool   `yaml:"disableAll" json:"disableAll"`
	CreateAll     bool   `yaml:"createAll" json:"createAll"`
}

type SendEmail struct {
	SendEmailToNew bool   `yaml:"sendEmailToNew" json:"sendEmailToNew"`
	EmailFile      string `yaml:"emailFile" json:"emailFile"`
	ImagesFolder   string `yaml:"imagesFolder" json:"imagesFolder"`
	From           string `yaml:"from" json:"from"`
	To             string `yaml:"to" json:"to"`
	Subject        string `yaml:"subject" json:"subject"`
	Password       string `yaml:"password" json:"password"`
	SmtpHost       string `yaml:"smtpHost" json:"smtpHost"`
	SmtpPort       int64  `yaml:"smtpPort" json:"smtpPort"`
	PasswordFile   string `yaml:"passwordFile" json:"passwordFile"`
	Username       string `yaml:"username" json:"username"`
}

type GlobalConf struct {
	UseVault             bool          `yaml:"useVault" json:"useVault"`
	DryRun               bool          `yaml:"dryRun" json:"dryRun"`
	DataFile             string        `yaml:"dataFile" json:"dataFile"`
	Host                 string        `yaml:"host" json:"host"`
	Token                string        `yaml:"token" json:"token"`
	ProcessUsers         ProcessUsers  `yaml:"processUsers" json:"processUsers"`
	SendEmail            SendEmail     `yaml:"sendEmail" json:"sendEmail"`
	JiraRetries          int64         `yaml:"jiraRetries" json:"jiraRetries"`
	JiraMaxWait          int64         `yaml:"jiraMaxWait" json:"jiraMaxWait"`
	ErrorExitCode        ExitCode      `yaml:"errorExitCode" json:"errorExitCode"`
	SummaryFile          string        `yaml:"summaryFile" json:"summaryFile"`
	TokenFile            string        `yaml:"tokenFile" json:"tokenFile"`
	Parallel             int64         `yaml:"parallel" json:"parallel"`
	Reconcile            bool          `yaml:"reconcile" json:"reconcile"`
	CatchUpDays          CatchUpDays   `yaml:"catchUpDays" json:"catchUpDays"`
	MetricsFile          string        `yaml:"metricsFile" json:"metricsFile"`
	ReportTo             string        `yaml:"reportTo" json:"reportTo"`
	ReportAlways         bool          `yaml:"reportAlways" json:"reportAlways"`
	MoveDepartments      bool          `yaml:"moveDepartments" json:"moveDepartments"`
	ReactivateRehired    bool          `yaml:"reactivateRehired" json:"reactivateRehired"`
	LetterDays           LetterDays    `yaml:"letterDays" json:"letterDays"`
	MaxSwitchOffs        MaxSwitchOffs `yaml:"maxSwitchOffs" json:"maxSwitchOffs"`
	MinStaffShare        string        `yaml:"minStaffShare" json:"minStaffShare"`
	StaffFileMaxAgeHours MaxAgeHours   `yaml:"staffFileMaxAgeHours" json:"staffFileMaxAgeHours"`
	AllowMassChangesOn   string        `yaml:"allowMassChangesOn" json:"allowMassChangesOn"`
}

// The program's own keys with a range of values: a value outside it is one
// more unmarshal error, worded as the decoder words its own.
type ExitCode int64
type CatchUpDays int64
type LetterDays int64
type MaxSwitchOffs int64
type MaxAgeHours int64

func (v *ExitCode) UnmarshalYAML(n *yaml.Node) error {
	return ranged((*int64)(v), n, "errorExitCode", 0, 255)
}

func (v *CatchUpDays) UnmarshalYAML(n *yaml.Node) error {
	return ranged((*int64)(v), n, "catchUpDays", 0, 60)
}

func (v *LetterDays) UnmarshalYAML(n *yaml.Node) error {
	return ranged((*int64)(v), n, "letterDays", 0, 3650)
}

func (v *MaxSwitchOffs) UnmarshalYAML(n *yaml.Node) error {
	return ranged((*int64)(v), n, "maxSwitchOffs", 0, 1000000000)
}

func (v *MaxAgeHours) UnmarshalYAML(n *yaml.Node) error {
	return ranged((*int64)(v), n, "staffFileMaxAgeHours", 0, 1000000)
}

func ranged(v *int64, n *yaml.Node, key string, min, max int64) error {
	var x int64
	if err := n.Decode(&x); err != nil {
		return err
	}
	if x < min || x > max {
		value := n.Value
		if len(value) > 10 {
			value = value[:7] + "..."
		}
		return &yaml.TypeError{Errors: []string{fmt.Sprintf(
			"line %d: cannot unmarshal %s `%s` into %s (%d to %d)",
			n.Line, n.ShortTag(), value, key, min, max)}}
	}
	*v = x
	return nil
}

// decode reports the decoder's own crashes (a mapping as a key beside a
// merge key makes it hash a map) as such, so that one file does not end
// the run.
func decode(text []byte, conf *GlobalConf) (err error) {
	defer func() {
		if r := recover(); r != nil {
			err = fmt.Errorf("panic: %v", r)
		}
	}()
	return yaml.Unmarshal(text, conf)
}

func main() {
	for _, path := range os.Args[1:] {
		text, err := os.ReadFile(path)
		if err != nil {
			fmt.Printf("error: %s\n", err)
			continue
		}
		// The keys of the settings file only take their defaults when the
		// file lacks them, as the program's own record does.
		conf := GlobalConf{JiraRetries: 3, JiraMaxWait: 60, Parallel: 1, LetterDays: 14,
			MaxSwitchOffs: 50, MinStaffShare: "0.8"}
		if err := decode(text, &conf); err != nil {
			// The program's records live in its package config; this
			// copy of them lives in main.
			msg := err.Error()
			// The two range types are int64 fields to the program.
			msg = strings.ReplaceAll(msg, " into main.ExitCode", " into int64")
			msg = strings.ReplaceAll(msg, " into main.CatchUpDays", " into int64")
			msg = strings.ReplaceAll(msg, " into main.LetterDays", " into int64")
			msg = strings.ReplaceAll(msg, " into main.MaxSwitchOffs", " into int64")
			msg = strings.ReplaceAll(msg, " into main.MaxAgeHours", " into int64")
			msg = strings.ReplaceAll(msg, " main.", " config.")
			fmt.Printf("error: %s\n", strings.ReplaceAll(msg, "\n", "\\n"))
			continue
		}
		out, _ := json.Marshal(conf)
		fmt.Println(string(out))
	}
}
