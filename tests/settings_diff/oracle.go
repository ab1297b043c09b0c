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
	UseVault      bool         `yaml:"useVault" json:"useVault"`
	DryRun        bool         `yaml:"dryRun" json:"dryRun"`
	DataFile      string       `yaml:"dataFile" json:"dataFile"`
	Host          string       `yaml:"host" json:"host"`
	Token         string       `yaml:"token" json:"token"`
	ProcessUsers  ProcessUsers `yaml:"processUsers" json:"processUsers"`
	SendEmail     SendEmail    `yaml:"sendEmail" json:"sendEmail"`
	JiraRetries   int64        `yaml:"jiraRetries" json:"jiraRetries"`
	JiraMaxWait   int64        `yaml:"jiraMaxWait" json:"jiraMaxWait"`
	ErrorExitCode int64        `yaml:"errorExitCode" json:"errorExitCode"`
	SummaryFile   string       `yaml:"summaryFile" json:"summaryFile"`
	TokenFile     string       `yaml:"tokenFile" json:"tokenFile"`
	Parallel      int64        `yaml:"parallel" json:"parallel"`
	Reconcile     bool         `yaml:"reconcile" json:"reconcile"`
	CatchUpDays   int64        `yaml:"catchUpDays" json:"catchUpDays"`
	MetricsFile   string       `yaml:"metricsFile" json:"metricsFile"`
	ReportTo      string       `yaml:"reportTo" json:"reportTo"`
	ReportAlways  bool         `yaml:"reportAlways" json:"reportAlways"`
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
		conf := GlobalConf{JiraRetries: 3, JiraMaxWait: 60, Parallel: 1}
		if err := yaml.Unmarshal(text, &conf); err != nil {
			fmt.Printf("error: %s\n", strings.ReplaceAll(err.Error(), "\n", "\\n"))
			continue
		}
		out, _ := json.Marshal(conf)
		fmt.Println(string(out))
	}
}
